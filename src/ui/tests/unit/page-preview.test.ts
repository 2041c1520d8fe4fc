import { describe, expect, it } from 'vitest';
import { defaultStyleConfig } from '../../src/lib/stores/bookStyle';
import {
  deviceById,
  devices,
  fitDevice,
  htmlSizes,
  indexAt,
  injectIntoHead,
  isFullBleed,
  isPreviewable,
  pageBox,
  pageCountOf,
  sizeSvg
} from '../../src/lib/views/preview/previewLogic';

const style = (page_size: string) => {
  const s = defaultStyleConfig();
  s.print_specs.page_size = page_size;
  return s;
};

describe('devices', () => {
  it.each([
    ['us5x8', 576, 922],
    ['us6x9', 576, 864],
    ['unknown', 576, 864],
    ['us_letter', 576, 745]
  ])('the print page of trim %s is %i × %i', (trim, w, h) => {
    const print = deviceById(style(trim), 'print');
    expect([print.width, print.height]).toEqual([w, h]);
  });

  it('lists kindle, iphone, ipad, print, and falls back to the first', () => {
    expect(devices(null).map((d) => d.id)).toEqual(['kindle', 'iphone', 'ipad', 'print']);
    expect(deviceById(null, 'nook').id).toBe('kindle');
  });

  it.each([
    // device, stage, min, max, expected
    ['print fits a narrow stage by scaling down', 'print', 380, 700, 1, 1, { multiplier: 1, scale: 348 / 576 }],
    ['kindle on a large stage renders in half steps above the fit', 'kindle', 1200, 1600, 1, 3, { multiplier: 2.5, scale: 1168 / (572 * 2.5) }],
    ['kindle on a huge stage stops at 3x', 'kindle', 4000, 4000, 1, 3, { multiplier: 3, scale: 1 }],
    ['kindle on a small stage on a 2x screen', 'kindle', 300, 500, 2, 3, { multiplier: 2, scale: 268 / 1144 }],
    ['a stage not yet measured', 'kindle', 20, 500, 1.5, 3, { multiplier: 1.5, scale: 1 }]
  ])('fit: %s', (_name, id, w, h, min, max, expected) => {
    const fit = fitDevice(deviceById(null, id), w, h, 16, min, max);
    expect(fit.multiplier).toBe(expected.multiplier);
    expect(fit.scale).toBeCloseTo(expected.scale, 6);
  });
});

describe('print pages', () => {
  it.each([
    ['points', '<svg xmlns="http://www.w3.org/2000/svg" width="360pt" height="576pt" viewBox="0 0 360 576"><rect width="10pt" height="5pt"/></svg>'],
    ['pixels', '<?xml version="1.0"?><svg class="typst-doc" viewBox="0 0 360 576" width="720px" height="1152px" xmlns="http://www.w3.org/2000/svg"><rect width="10" height="5"/></svg>'],
    ['no size', '<svg viewBox="0 0 360 576"><g/></svg>']
  ])('the root element gets the scaled content size when given in %s, keeping the view box', (_name, svg) => {
    const out = sizeSvg(svg, 576, 922);
    const root = /<svg\b[^>]*>/.exec(out)![0];
    expect(root).toMatch(/\swidth="576"/);
    expect(root).toMatch(/\sheight="922"/);
    expect(root).toContain('viewBox="0 0 360 576"');
    // inner elements keep their own sizes
    expect(out.slice(root.length + out.indexOf(root))).toBe(svg.slice(svg.indexOf('>', svg.indexOf('<svg')) + 1));
  });
});

describe('screen pages', () => {
  it.each([
    ['margins', false, { top: 29, bottom: 18, gutter: 27, textWidth: 486, textHeight: 673 }],
    ['full bleed', true, { top: 0, bottom: 0, gutter: 0, textWidth: 540, textHeight: 720 }]
  ])('page box with %s', (_name, bleed, box) => {
    expect(pageBox(540, 720, bleed)).toEqual(box);
  });

  it.each([
    ['title page with a picture', { doc_type: 'title_page', title_image_path: 'a.png' }, {}, true],
    ['title page without one', { doc_type: 'title_page' }, {}, false],
    ['chapter picture as background cover', { doc_type: 'chapter', title_image_path: 'a.png' }, { chapter_image_position: 'Background Cover' }, true],
    ['chapter picture above the title', { doc_type: 'chapter', title_image_path: 'a.png' }, { chapter_image_position: 'Above Title' }, false],
    ['full-page picture inside the margins', { doc_type: 'full_page_image', title_image_path: 'a.png', content: '{"fullPageImage":{"span":"single","bleed":false}}' }, {}, false],
    ['full-page picture with unreadable content', { doc_type: 'full_page_image', title_image_path: 'a.png', content: 'x' }, {}, true]
  ])('full bleed: %s', (_name, doc, header, expected) => {
    const s = defaultStyleConfig();
    Object.assign(s.chapter_header, header);
    expect(isFullBleed({ id: 'd', name: 'd', ...doc } as any, s)).toBe(expected);
  });

  it('sizes type in pixels at the render multiplier', () => {
    const s = defaultStyleConfig();
    expect(htmlSizes(s, 2)).toEqual({ body: 29, h1: 53, h2: 42, h3: 35 });
  });

  it.each([
    ['before the closing head', '<html><head><title>x</title></head><body>b</body></html>', '<html><head><title>x</title><S></head><body>b</body></html>'],
    ['after an opening head', '<html><head lang="en"><body>b</body></html>', '<html><head lang="en"><S><body>b</body></html>'],
    ['around bare text', '<p>b</p>', '<!DOCTYPE html><html><head><S></head><body><p>b</p></body></html>']
  ])('puts the style block %s', (_name, html, expected) => {
    expect(injectIntoHead(html, '<S>')).toBe(expected);
  });

  it('counts pages and keeps the place as a fraction', () => {
    expect(pageCountOf(486 * 9 + 40 * 8, 526)).toBe(9);
    expect(pageCountOf(0, 526)).toBe(1);
    // page 5 of 9 is halfway; the same place in 9 pages is page 5 again, in 17 pages page 9
    expect(indexAt(4 / 8, 9)).toBe(4);
    expect(indexAt(4 / 8, 17)).toBe(8);
    expect(indexAt(1, 1)).toBe(0);
  });

  it('previews only documents outside Notes that are not notes', () => {
    const docs = [
      { id: 'notes', name: 'Notes', doc_type: 'folder' },
      { id: 'n', parent_id: 'notes', name: 'n', doc_type: 'text' },
      { id: 'draft', name: 'Draft', doc_type: 'folder' },
      { id: 'c', parent_id: 'draft', name: 'c', doc_type: 'chapter' },
      { id: 'cn', parent_id: 'c', name: 'cn', doc_type: 'note' }
    ] as any[];
    const byId = (id: string) => docs.find((d) => d.id === id);
    expect([isPreviewable(byId('n'), 'notes', docs), isPreviewable(byId('c'), 'notes', docs), isPreviewable(byId('cn'), 'notes', docs)]).toEqual([false, true, false]);
  });
});
