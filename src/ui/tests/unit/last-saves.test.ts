// The last save of each form on the ways out of a book (the window's close
// flow, closing the book, opening another): what was typed a moment before
// goes out, with no earlier step having asked the form for it first.

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import { resetClientState } from '../../src/lib/client/api';
import { setTransport } from '../../src/lib/client/transport';
import { appState, bumpProjectGeneration, flushCodexSave, flushFormSaves, registerCodexFlush, registerFormFlush, resetAppState } from '../../src/lib/stores/app.svelte';
import EventEditor from '../../src/lib/views/timeline/EventEditor.svelte';
import TimelineSettings from '../../src/lib/views/timeline/TimelineSettings.svelte';
import { periodOps } from '../../src/lib/views/timeline/edits';
import { flushTimelineSaves, resetTimeline, setCalendar, setUnit, tl } from '../../src/lib/views/timeline/timeline.svelte';
import CommentComposer from '../../src/lib/views/comments/CommentComposer.svelte';
import CommentsTab from '../../src/lib/views/inspector/CommentsTab.svelte';
import SettingsDialog from '../../src/lib/settings/SettingsDialog.svelte';
import { resetSettings } from '../../src/lib/stores/settings.svelte';
import { openCodexEntryNow, resetCodexView, saveNow, setName } from '../../src/lib/views/codex/store.svelte';
import { FakeTransport } from './fake-transport';

let fake: FakeTransport;
let target: HTMLElement;
let shown: Record<string, any> | null = null;

async function settle(): Promise<void> {
  for (let i = 0; i < 5; i++) {
    await vi.advanceTimersByTimeAsync(0);
    flushSync();
  }
}

/** Types `text` into the field as the page's input events bring it. */
function type(field: HTMLInputElement | HTMLTextAreaElement, text: string): void {
  for (const ch of text) {
    field.value += ch;
    field.dispatchEvent(new Event('input', { bubbles: true }));
  }
}

beforeEach(() => {
  vi.useFakeTimers();
  resetClientState();
  resetAppState();
  resetCodexView();
  resetSettings();
  fake = new FakeTransport('main', { update_timeline_event: null, update_codex_entry: null });
  setTransport(fake);
  target = document.createElement('div');
  document.body.appendChild(target);
});

afterEach(() => {
  if (shown) unmount(shown);
  shown = null;
  resetTimeline();
  registerCodexFlush(null);
  target.remove();
  setTransport(null);
  vi.useRealTimers();
});

describe('the last save of each form', () => {
  it('the timeline event: the title typed goes out', async () => {
    appState.selectedTimelineEvent = {
      id: 'ev1',
      title: 'Storm',
      description: '',
      story_date_label: '',
      story_sort_key: 3,
      end_sort_key: null,
      plotline_id: null,
      document_id: null,
      linked_entry_ids: '[]'
    } as any;
    shown = mount(EventEditor, { target, props: {} });
    await settle();
    type(target.querySelector<HTMLInputElement>('[data-testid="tee-title"]')!, ' (wet)');
    await flushFormSaves();
    expect(fake.argsOf('update_timeline_event').map((a: any) => a.title)).toEqual(['Storm (wet)']);
  });

  it('a comment being written: the text typed goes out', async () => {
    const saved: string[] = [];
    shown = mount(CommentComposer, { target, props: { isInline: true, onSave: (t: string) => void saved.push(t), onCancel: () => {} } });
    await settle();
    type(target.querySelector('textarea')!, 'Check the tide tables');
    await flushFormSaves();
    expect(saved).toEqual(['Check the tide tables']);
  });

  it("a comment edited in the inspector's Comments tab: the words typed go out", async () => {
    fake.on('get_document_comments', [{ id: 'c1', document_id: 'a', anchor_id: 'global', content: 'Check the tide' }]);
    shown = mount(CommentsTab, { target, props: { docId: 'a' } });
    await settle();
    [...target.querySelectorAll('button')].find((b) => b.textContent === 'Edit')!.click();
    await settle();
    // The field's editor, as the keys typed into it reach it.
    const field = target.querySelector('.edit .ProseMirror') as HTMLElement & { editor: { commands: any; state: any } };
    field.editor.commands.insertContentAt(field.editor.state.doc.content.size - 1, ' tables');
    await flushFormSaves();
    expect(fake.argsOf('update_comment').map((a: any) => a.content)).toEqual(['Check the tide tables']);
  });

  it('the settings: a backup number typed and not yet left goes out', async () => {
    fake.on('get_global_config', { backup_max_count: 20, backup_word_threshold: 500 }).on('update_global_config', null);
    shown = mount(SettingsDialog, { target, props: { initialTab: 'backup', onclose: () => {} } });
    await settle();
    const keep = target.querySelector<HTMLInputElement>('[data-testid="backup-keep"]')!;
    keep.value = '';
    type(keep, '50');
    await flushFormSaves();
    expect(fake.argsOf('update_global_config').map((a: any) => a.newConfig.backup_max_count)).toEqual([50]);
  });

  it("a codex entry's page: the name typed goes out", async () => {
    appState.codexEntries = [{ id: 'e1', name: 'Mira', entry_type: 'character', aliases: '[]', fields: '{}' }];
    await openCodexEntryNow('e1');
    registerCodexFlush(saveNow);
    setName('Mira Voss');
    await flushCodexSave();
    expect(fake.argsOf('update_codex_entry').map((a: any) => a.name)).toEqual(['Mira Voss']);
  });

  describe("the timeline's settings", () => {
    const calendarOn = { enabled: true, epoch_date: '1850-03-01', days_per_unit: 1, date_field_id: null };
    const winter = { id: 'p1', label: 'Winter', start_key: 2, end_key: null, color: '#888888' };

    /** The settings as the timeline view opens them, on the given page, with the view's own flush listed. */
    async function openSettings(section: string): Promise<void> {
      tl.calendar = { ...calendarOn };
      tl.markers = [{ ...winter }];
      registerFormFlush(flushTimelineSaves);
      shown = mount(TimelineSettings, {
        target,
        props: {
          section,
          saved: false,
          density: 'comfortable',
          background: null,
          backgroundUrl: null,
          get unitLabel() {
            return tl.unitLabel;
          },
          get calendar() {
            return tl.calendar;
          },
          get markers() {
            return tl.markers;
          },
          periodOps: periodOps({ axis: { dataMin: 0, dataMax: 10 } } as any),
          selectedStart: 0,
          onclose: () => {},
          ondensity: () => {},
          onbackground: () => {},
          onchoosebackground: async () => null,
          onunit: setUnit,
          oncalendar: setCalendar,
          onshift: async () => 0
        }
      });
      await settle();
    }

    beforeEach(() => {
      fake.on('set_timeline_unit_label', null).on('set_timeline_calendar', null).on('update_timeline_marker', null);
    });

    it.each([
      {
        what: 'the unit, still in its pause',
        section: 'unit',
        field: 'input[aria-label="Unit"]',
        typed: 'Year',
        sent: () => fake.argsOf('set_timeline_unit_label').map((a: any) => a.label),
        want: ['Year']
      },
      {
        what: 'days per step, typed and not left',
        section: 'calendar',
        field: '[data-testid="tl-days-per-step"]',
        typed: '7',
        sent: () => fake.argsOf('set_timeline_calendar').map((a: any) => a.calendar.days_per_unit),
        want: [7]
      },
      {
        what: 'the day the story starts, typed and not left',
        section: 'calendar',
        field: 'input[type="date"]',
        typed: '1851-01-01',
        sent: () => fake.argsOf('set_timeline_calendar').map((a: any) => a.calendar.epoch_date),
        want: ['1851-01-01']
      },
      {
        what: "a period's name, typed and not left",
        section: 'markers',
        field: 'input[aria-label="Period name"]',
        typed: 'The Long Winter',
        sent: () => fake.argsOf('update_timeline_marker').map((a: any) => a.label),
        want: ['The Long Winter']
      }
    ])('$what goes out', async ({ section, field, typed, sent, want }) => {
      await openSettings(section);
      const input = target.querySelector<HTMLInputElement>(field)!;
      input.focus();
      input.value = '';
      if (input.type === 'date') {
        input.value = typed;
        input.dispatchEvent(new Event('input', { bubbles: true }));
      } else type(input, typed);
      await flushFormSaves();
      expect(sent()).toEqual(want);
    });

    it('a change still in its pause goes only to the book it was made in', async () => {
      await openSettings('unit');
      type(target.querySelector<HTMLInputElement>('input[aria-label="Unit"]')!, 'Turn');
      bumpProjectGeneration();
      await flushTimelineSaves();
      await vi.advanceTimersByTimeAsync(1000);
      expect(fake.argsOf('set_timeline_unit_label')).toEqual([]);
    });

    it('leaving the view sends what waits out its pause', async () => {
      setUnit('Season');
      resetTimeline();
      await settle();
      expect(fake.argsOf('set_timeline_unit_label').map((a: any) => a.label)).toEqual(['Season']);
    });
  });
});
