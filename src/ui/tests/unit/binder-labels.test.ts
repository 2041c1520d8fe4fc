import { beforeEach, describe, expect, it } from 'vitest';
import { resetClientState } from '../../src/lib/client/api';
import { setTransport } from '../../src/lib/client/transport';
import { appState, resetAppState } from '../../src/lib/stores/app.svelte';
import { hexToHsv, hsvToHex, panelPlace } from '../../src/lib/components/colorMath';
import { addError, addTag, deleteTag, deleteText, usageBadge, usageTitle } from '../../src/lib/views/labels/metadata.svelte';
import { FakeTransport } from './fake-transport';

let fake: FakeTransport;
beforeEach(() => {
  resetClientState();
  resetAppState();
  fake = new FakeTransport('main', { create_status: (a: any) => ({ id: 'new', name: a.name, color: a.color, position: 9 }) });
  setTransport(fake);
  appState.statuses = [{ id: 'st1', name: 'Draft', color: '#8a8578' }];
  appState.labels = [{ id: 'l1', name: 'Anna', color: '#6b9fd4' }];
  appState.documents = ['a', 'b', 'c', 'd'].map((id, i) => ({ id, name: id, doc_type: 'scene', status_id: i < 3 ? 'st1' : null }));
});

describe('labels and statuses', () => {
  it.each([
    ['status', 'draft', 'A status with that name already exists.'],
    ['status', '  ', 'Status name cannot be empty.'],
    ['label', 'ANNA ', 'A label with that name already exists.'],
    ['label', '', 'Label name cannot be empty.'],
    ['label', 'Draft', null]
  ])('adding a %s named %j: %s', (kind, name, error) => {
    expect(addError(kind as any, name)).toBe(error);
  });

  it.each([
    ['status', 0, '"Draft" will be permanently deleted.'],
    ['status', 1, '"Draft" will be permanently deleted. 1 document is currently using this status; their status will be cleared (set to none).'],
    ['status', 3, '"Draft" will be permanently deleted. 3 documents are currently using this status; their status will be cleared (set to none).'],
    ['label', 2, '"Draft" will be permanently deleted. 2 documents are currently using this label; their label will be cleared (set to none).']
  ])('deleting a %s used %i times', (kind, n, text) => {
    expect(deleteText(kind as any, 'Draft', n)).toBe(text);
  });

  it('counts usage as "doc" or "docs"', () => {
    expect([usageBadge(1), usageBadge(3), usageTitle(1), usageTitle(2)]).toEqual(['1 doc', '3 docs', 'Used by 1 document', 'Used by 2 documents']);
  });

  it('appends a new status and clears a deleted one from its documents', async () => {
    await addTag('status', ' Revised ', '#123456');
    expect(fake.argsOf('create_status')).toEqual([{ name: 'Revised', color: '#123456' }]);
    expect(appState.statuses.map((s: any) => s.name)).toEqual(['Draft', 'Revised']);
    await deleteTag('status', 'st1');
    expect(appState.documents.map((d) => d.status_id)).toEqual([null, null, null, null]);
    expect(appState.statuses.map((s: any) => s.id)).toEqual(['new']);
  });
});

describe('colour picker maths', () => {
  it.each(['#ff0000', '#00ff00', '#0000ff', '#8a8578', '#6b9fd4', '#000000', '#ffffff'])('%s survives HSV and back', (hex) => {
    expect(hsvToHex(hexToHsv(hex))).toBe(hex);
  });

  it('opens below the swatch, above when it would not fit, inside the window', () => {
    const size = { width: 220, height: 272 };
    expect(panelPlace({ left: 10, top: 100, bottom: 120 }, size, { width: 800, height: 600 })).toEqual({ left: 10, top: 124 });
    expect(panelPlace({ left: 700, top: 500, bottom: 520 }, size, { width: 800, height: 600 })).toEqual({ left: 580, top: 224 });
  });
});
