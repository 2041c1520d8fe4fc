// The rules behind the start screen, the first-run setup, What's new and the
// community board.

import { afterEach, describe, expect, it, vi } from 'vitest';

import { MIN_INSET_PX, REACH_PX, parkMiller, tornEdgeLayers } from '../../src/lib/boot/tornEdge';
import {
  TAGLINES,
  canSubmit,
  heroFontFaceCss,
  loadShelf,
  proposedBookName,
  templateToast,
  visibleRecentPaths
} from '../../src/lib/boot/startScreen';
import {
  backupBoxText,
  chooseWritingFont,
  firstSpellLocale,
  SPELLCHECK_LANGUAGES,
  setMenusUseWritingFont,
  setTextSize,
  textSizePx
} from '../../src/lib/boot/onboarding';
import { DICTIONARY_SOURCES } from '../../tools/dictionaries.mjs';
import { CURRENT_VERSION, RELEASES, currentReleases, decideLaunch, markupToHtml, olderReleases } from '../../src/lib/boot/releaseNotes';
import {
  COMMUNITY_PAGE,
  EVENTS_CACHE_KEY,
  parseEvents,
  refreshEvents,
  resetCommunityFetchClock,
  sprintLine,
  sprintState,
  upcoming,
  withAppRef
} from '../../src/lib/boot/community';
import { fallbackConfig, type Config } from '../../src/lib/stores/settings.svelte';
import { setTransport } from '../../src/lib/client/transport';
import { FakeTransport } from './fake-transport';

afterEach(() => {
  setTransport(null);
  localStorage.clear();
  vi.useRealTimers();
});

describe('torn-edge sheet', () => {
  it('draws the same cut for the same seed, a different one for another seed, always within reach', () => {
    for (const style of ['formed', 'torn'] as const) {
      const a = tornEdgeLayers(5, style).map((l) => l.clipPath);
      expect(tornEdgeLayers(5, style).map((l) => l.clipPath)).toEqual(a);
      expect(tornEdgeLayers(11, style).map((l) => l.clipPath)).not.toEqual(a);
      expect(a.length).toBe(style === 'formed' ? 4 : 2);
      for (const seed of [1, 3, 5, 11, 0, -7, 2147483647, 123456789]) {
        for (const layer of tornEdgeLayers(seed, style, seed % 2 ? 'left' : 'right')) {
          expect(layer.points[0].at).toBe(0);
          expect(layer.points[layer.points.length - 1].at).toBe(900);
          for (const p of layer.points) {
            expect(p.inset).toBeGreaterThanOrEqual(MIN_INSET_PX);
            expect(p.inset).toBeLessThanOrEqual(REACH_PX);
          }
        }
      }
    }
    expect(tornEdgeLayers(3).map((l) => l.opacity)).toEqual([0.22, 0.4, 0.65, 1]);
    expect(tornEdgeLayers(3, 'torn').map((l) => l.opacity)).toEqual([0.5, 1]);
  });

  it('uses the minimal standard generator, with non-positive seeds moved into range', () => {
    const next = parkMiller(1);
    // the 10,000th state of the minimal standard generator from 1 is 1043618065
    let v = 0;
    for (let i = 0; i < 10000; i++) v = next();
    expect(Math.round(v * 2147483646 + 1)).toBe(1043618065);
    const zero = parkMiller(0);
    expect(zero()).toBe(parkMiller(2147483646)());
  });
});

describe('start screen', () => {
  it.each([
    ['/books/Draft.scriv.zip', 'Draft'],
    ['C:\\Books\\Novel.DOCX', 'Novel'],
    ['/b/story.epub', 'story'],
    ['/b/Harbour Lights.md', 'Harbour Lights'],
    ['/b/notes.txt', 'notes.txt'],
    ['/b/.zip', 'My Book'],
    ['/b/archive.tar.zip', 'archive.tar']
  ])('proposes a name for %s: %s', (path, name) => {
    expect(proposedBookName(path)).toBe(name);
  });

  it('leaves out recent paths inside the application data folder', () => {
    const data = '/home/a/.local/share/com.parvel.app';
    expect(
      visibleRecentPaths([`${data}/Tour/Tour.parvel`, '/books/A', `${data}2/B`, 7, '', '/books/C'], data)
    ).toEqual(['/books/A', `${data}2/B`, '/books/C']);
    expect(visibleRecentPaths(['/a'], null)).toEqual(['/a']);
    expect(visibleRecentPaths(null, data)).toEqual([]);
  });

  it('enables the primary button only with a name, a folder and the source file', () => {
    const base = { source: 'blank' as const, name: 'Book', folder: '/b', templateFile: '', manuscriptFile: '', busy: false };
    expect(canSubmit(base)).toBe(true);
    expect(canSubmit({ ...base, name: '   ' })).toBe(false);
    expect(canSubmit({ ...base, folder: '' })).toBe(false);
    expect(canSubmit({ ...base, busy: true })).toBe(false);
    expect(canSubmit({ ...base, source: 'template' })).toBe(false);
    expect(canSubmit({ ...base, source: 'template', templateFile: '/t.parveltemplate' })).toBe(true);
    expect(canSubmit({ ...base, source: 'import' })).toBe(false);
    expect(canSubmit({ ...base, source: 'import', manuscriptFile: '/m.docx' })).toBe(true);
  });

  it('names the template and its maker in the toast', () => {
    expect(templateToast({ templateName: 'Thriller', creatorName: 'Ann' })).toBe('Created from template “Thriller” by Ann.');
    expect(templateToast({ templateName: 'Thriller', creatorName: '' })).toBe('Created from template “Thriller”.');
    expect(templateToast({})).toBe('Project created from template.');
  });

  it('has 60 taglines and the three heading faces', () => {
    expect(TAGLINES.length).toBe(60);
    const css = heroFontFaceCss();
    expect(css.match(/@font-face/g)?.length).toBe(3);
    expect(css).toContain('url("/fonts/cormorantgaramond-italic.ttf")');
    expect(css).toContain('font-weight: 700; font-style: normal; font-display: swap');
  });

  it('reads the data folder, then the recent list, then the books; a failing read leaves them loading', async () => {
    const fake = new FakeTransport('main', {
      get_app_data_dir: '/data/app',
      get_recent_projects: ['/data/app/Tour', '/b/One', '/b/Two'],
      get_recent_books: (args: any) => (args?.paths as string[]).slice(0, 1).map((path) => ({ path, title: 'One' }))
    });
    setTransport(fake);
    const shelf = await loadShelf();
    expect(shelf.paths).toEqual(['/b/One', '/b/Two']);
    expect(Object.keys(await shelf.books)).toEqual(['/b/One']);
    expect(fake.commands().slice(0, 3)).toEqual(['get_app_data_dir', 'get_recent_projects', 'get_recent_books']);

    fake.fail('get_recent_books', 'no');
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(await (await loadShelf()).books).toEqual({});
    expect(error).toHaveBeenCalledWith('Failed to read recent books:', 'no');
  });
});

describe('first-run setup', () => {
  const config = (patch: Partial<Config> = {}): Config => ({ ...fallbackConfig(), ...patch });

  it.each([
    ['XL', 26],
    ['S', 14],
    ['n', 17],
    ['40', 32],
    ['3', 12],
    ['19.6', 20],
    ['huge', 17],
    [null, 17]
  ])('reads a text size of %s as %ipx', (value, px) => {
    expect(textSizePx(config({ editor_font_scale: value as any }))).toBe(px);
  });

  it('stores sizes as whole numbers between 12 and 32', () => {
    const c = config({ editor_font_scale: 'XL' });
    setTextSize(c, textSizePx(c) + 1);
    expect(c.editor_font_scale).toBe('27');
    setTextSize(c, 40);
    expect(c.editor_font_scale).toBe('32');
  });

  it('gives the menus the writing font and back', () => {
    const c = config({ editor_font: 'Inter', writing_font: '' });
    chooseWritingFont(c, 'Lora');
    expect([c.writing_font, c.editor_font]).toEqual(['Lora', 'Inter']);
    let kept = setMenusUseWritingFont(c, true, null);
    expect([c.writing_font, c.editor_font]).toEqual(['Lora', 'Lora']);
    chooseWritingFont(c, 'Spectral'); // menus follow while they use the writing font
    expect([c.writing_font, c.editor_font]).toEqual(['Spectral', 'Spectral']);
    kept = setMenusUseWritingFont(c, false, kept);
    expect(c.editor_font).toBe('Inter');
    // when the remembered font was the writing font, the menus get the default
    const d = config({ editor_font: 'Lora', writing_font: '' });
    const k = setMenusUseWritingFont(d, true, null);
    setMenusUseWritingFont(d, false, k);
    expect(d.editor_font).toBe('Crimson Pro');
  });

  it('offers exactly the languages whose dictionaries are shipped', () => {
    expect(SPELLCHECK_LANGUAGES.map((l) => l.locale).sort()).toEqual(Object.keys(DICTIONARY_SOURCES).sort());
  });

  it('shows the first spelling language and the backup folder', () => {
    expect(firstSpellLocale(config({ spellcheck_locales: ['de-ch', 'de-ch', 'fr-fr'], spellcheck_locale: 'en-gb' }))).toBe('de-ch');
    expect(firstSpellLocale(config({ spellcheck_locales: [], spellcheck_locale: 'en-gb' }))).toBe('en-gb');
    expect(firstSpellLocale(config({ spellcheck_locales: [], spellcheck_locale: '' }))).toBe('en-us');
    expect(backupBoxText('/home/a/Dropbox/Backups', '')).toBe('Backups');
    expect(backupBoxText(null, '/home/a/Downloads/Parvel Backups')).toBe('Downloads, a Backups folder for each book');
    expect(backupBoxText(null, '')).toBe('Downloads, a Backups folder for each book');
  });
});

describe("What's new", () => {
  it('holds 23 releases, newest first, with the 1.8 series current', () => {
    expect(RELEASES.length).toBe(23);
    expect(RELEASES[0]).toEqual({ version: '1.8.5', items: [{ title: 'Mac bug fix' }] });
    expect(RELEASES[RELEASES.length - 1].version).toBe('1.3.0');
    expect(CURRENT_VERSION).toBe('1.8.5');
    expect(currentReleases().every((r) => r.version.startsWith('1.8.'))).toBe(true);
    expect(currentReleases().length + olderReleases().length).toBe(23);
  });

  it.each([
    ['1.8.5', false, 'nothing'],
    [null, false, 'mark-seen'],
    [null, true, 'show'],
    ['1.8.4', false, 'show'],
    ['1.8.4', true, 'show']
  ] as const)('seen %s with recent books %s: %s', (seen, recent, decision) => {
    expect(decideLaunch(seen, recent)).toBe(decision);
  });

  it('says of pop-outs only what the program does: their text is kept as the main window closes, not their place', () => {
    const note = RELEASES.find((r) => r.version === '1.5.3')!.items[0];
    expect(note).toEqual({ title: 'Pop-out editor fixes', desc: 'What you type in a pop-out window is kept when the main window closes.' });
  });

  it('escapes the notes before marking them up', () => {
    expect(markupToHtml('**bold** and *it* <b>')).toBe('<strong>bold</strong> and <em>it</em> &#60;b&#62;');
  });
});

describe('community board', () => {
  it('keeps only well-formed events, with safe links', () => {
    const events = parseEvents({
      ok: true,
      events: [
        { title: '  Late   sprint ', start: 2000, minutes: 5000, url: 'https://evil.example/world' },
        { title: 'Early', start: 1000, minutes: 30.4, placeName: 'Online', url: 'https://www.parvel.app/world/e1' },
        { title: 'No start' },
        { start: 5 },
        { title: 'x'.repeat(100), start: Infinity },
        { title: 'Plain http', start: 3000, url: 'http://parvel.app/world', place: 'Café' }
      ]
    })!;
    expect(events.map((e) => [e.title, e.minutes, e.place, e.url])).toEqual([
      ['Early', 30, 'Online', 'https://www.parvel.app/world/e1'],
      ['Late sprint', 60, null, COMMUNITY_PAGE],
      ['Plain http', 60, 'Café', COMMUNITY_PAGE]
    ]);
    expect(events[1].id).toBe('2000-Late sprint');
    expect(parseEvents({ ok: false, events: [] })).toBeNull();
    expect(parseEvents({ ok: true })).toBeNull();
    expect(withAppRef('https://www.parvel.app/world')).toBe('https://www.parvel.app/world/?ref=app');
    expect(upcoming(events, 1000 + 30 * 60_000).map((e) => e.title)).toEqual(['Late sprint', 'Plain http']);
  });

  it('runs the hourly sprint for 45 minutes', () => {
    const at = (m: number, s = 0) => new Date(2026, 0, 1, 10, m, s).getTime();
    expect(sprintLine(sprintState(at(0)), false)).toBe('On now, 45 min left');
    expect(sprintLine(sprintState(at(44, 30)), true)).toBe('sprint on now, 1 min left');
    expect(sprintLine(sprintState(at(45)), false)).toBe('Starts in 15 min');
    expect(sprintLine(sprintState(at(59, 59)), true)).toBe('next sprint in 1 min');
  });

  it('fetches at most once in 15 minutes and caches the events', async () => {
    resetCommunityFetchClock();
    const fetcher = vi.fn(async () => new Response(JSON.stringify({ ok: true, events: [{ title: 'A', start: 1 }] })));
    const now = 10_000_000;
    expect((await refreshEvents(now, fetcher as any))?.map((e) => e.title)).toEqual(['A']);
    expect(JSON.parse(localStorage.getItem(EVENTS_CACHE_KEY)!).at).toBe(now);
    expect(await refreshEvents(now + 14 * 60_000, fetcher as any)).toBeNull();
    expect(fetcher).toHaveBeenCalledTimes(1);
    const init = (fetcher.mock.calls[0] as unknown[])[1] as RequestInit;
    expect([init.credentials, init.referrerPolicy, init.cache]).toEqual(['omit', 'no-referrer', 'no-store']);
    await refreshEvents(now + 15 * 60_000, fetcher as any);
    expect(fetcher).toHaveBeenCalledTimes(2);
  });
});

