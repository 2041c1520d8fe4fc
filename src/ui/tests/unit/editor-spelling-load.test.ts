// When an editor loads its spelling checker: after the document has been
// drawn, so that the first load, which reads a dictionary on the page's
// thread, does not hold back the first frame of a document just opened.

import { afterEach, describe, expect, it, vi } from 'vitest';

const loadSpellChecker = vi.hoisted(() => vi.fn());
vi.mock('../../src/lib/spell/engine', async (original) => ({
  ...(await original<typeof import('../../src/lib/spell/engine')>()),
  loadSpellChecker
}));

import { makeEditor } from './editor-helpers';

const drawn = () => new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

afterEach(() => loadSpellChecker.mockReset());

describe('the spelling checker of a new editor', () => {
  it('is asked for once the next frame is drawn, not while the editor is made', async () => {
    loadSpellChecker.mockResolvedValue({ engine: 'wasm', locale: 'en-us', check: () => false, suggest: () => [] });
    const editor = makeEditor('<p>zq word</p>');
    expect(loadSpellChecker).not.toHaveBeenCalled();
    await drawn();
    expect(loadSpellChecker).toHaveBeenCalledTimes(1);
    editor.destroy();
  });

  it('is asked for a second after the editor was made when no frame is drawn (a window not shown)', () => {
    vi.useFakeTimers({ toFake: ['setTimeout'] });
    vi.stubGlobal('requestAnimationFrame', () => 0);
    try {
      const editor = makeEditor('<p>zq word</p>');
      vi.advanceTimersByTime(999);
      expect(loadSpellChecker).not.toHaveBeenCalled();
      vi.advanceTimersByTime(1);
      expect(loadSpellChecker).toHaveBeenCalledTimes(1);
      editor.destroy();
    } finally {
      vi.useRealTimers();
      vi.unstubAllGlobals();
    }
  });

  it('is not asked for by an editor closed before that frame', async () => {
    const editor = makeEditor('<p>zq word</p>');
    editor.destroy();
    await drawn();
    expect(loadSpellChecker).not.toHaveBeenCalled();
  });
});
