// The drawing of an image in the editor: the figure with its size class,
// the picture at its aspect ratio, the caption the writer clicks to edit,
// and the small menu a right click on a project picture opens.

import type { Node as PMNode } from '@tiptap/pm/model';
import type { EditorView, NodeView } from '@tiptap/pm/view';
import { api } from '../client/api';
import { captionDoc, captionHtml, hasVisibleText } from './content';
import { imageDisplayUrl, PROJECT_IMAGE_NAME } from './images';

function isMac(): boolean {
  return typeof navigator !== 'undefined' && navigator.userAgent.includes('Mac');
}

// ---------------------------------------------------------------------------
// The image menu

let closeMenu: (() => void) | null = null;

/** Opens the menu of a project picture at the pointer, removing any other. */
export function showImageMenu(x: number, y: number, name: string): HTMLElement {
  closeMenu?.();
  const menu = document.createElement('div');
  menu.className = 'img-ctx-menu';
  menu.setAttribute('role', 'menu');
  menu.style.position = 'fixed';
  menu.style.zIndex = '1000';
  const item = (label: string, reveal: boolean) => {
    const b = document.createElement('button');
    b.type = 'button';
    b.setAttribute('role', 'menuitem');
    b.textContent = label;
    b.addEventListener('click', () => {
      close();
      api.openProjectImage(name, reveal).catch((err: unknown) => console.error('Open image failed:', err));
    });
    menu.appendChild(b);
  };
  item('Open Image', false);
  item(isMac() ? 'Show in Finder' : 'Show in Explorer', true);
  document.body.appendChild(menu);
  const w = menu.offsetWidth;
  const h = menu.offsetHeight;
  menu.style.left = `${Math.max(4, Math.min(x, window.innerWidth - w - 4))}px`;
  menu.style.top = `${Math.max(4, Math.min(y, window.innerHeight - h - 4))}px`;

  const onPress = (ev: Event) => {
    if (!menu.contains(ev.target as Node)) close();
  };
  const onKey = (ev: KeyboardEvent) => {
    if (ev.key === 'Escape') close();
  };
  function close(): void {
    menu.remove();
    document.removeEventListener('pointerdown', onPress, true);
    document.removeEventListener('keydown', onKey, true);
    window.removeEventListener('scroll', close, true);
    window.removeEventListener('blur', close);
    if (closeMenu === close) closeMenu = null;
  }
  document.addEventListener('pointerdown', onPress, true);
  document.addEventListener('keydown', onKey, true);
  window.addEventListener('scroll', close, true);
  window.addEventListener('blur', close);
  closeMenu = close;
  return menu;
}

// ---------------------------------------------------------------------------
// The figure

/** The aspect ratio of a picture: native width over height when known, else 3 / 2. */
export function aspectRatio(attrs: Record<string, unknown>): string {
  const w = Number(attrs.nativeWidth);
  const h = Number(attrs.nativeHeight);
  return w > 0 && h > 0 ? `${w} / ${h}` : '3 / 2';
}

export function figureView(node: PMNode, view: EditorView, getPos: () => number | undefined): NodeView {
  let current = node;
  const figure = document.createElement('figure');
  const img = document.createElement('img');
  const caption = document.createElement('figcaption');
  caption.className = 'book-figcaption-editable';
  caption.title = 'Click to edit caption';
  figure.append(img, caption);

  function draw(n: PMNode): void {
    const a = n.attrs;
    // The editor's own classes (the selected-node mark) stay on the figure.
    for (const c of [...figure.classList]) if (c.startsWith('size-')) figure.classList.remove(c);
    figure.classList.add('book-figure', `size-${String(a.sizeVariant ?? 'xl').toLowerCase()}`);
    if (a.nativeWidth) figure.setAttribute('data-nw', String(a.nativeWidth));
    else figure.removeAttribute('data-nw');
    if (a.nativeHeight) figure.setAttribute('data-nh', String(a.nativeHeight));
    else figure.removeAttribute('data-nh');
    const src = imageDisplayUrl(a.src);
    if (img.getAttribute('src') !== src) img.setAttribute('src', src);
    img.alt = String(a.alt ?? '');
    img.style.aspectRatio = aspectRatio(a);
    const doc = captionDoc(a);
    if (hasVisibleText(doc)) {
      caption.innerHTML = captionHtml(doc);
      caption.classList.remove('is-empty');
    } else {
      caption.innerHTML = '';
      caption.classList.add('is-empty');
    }
  }

  img.addEventListener('load', () => {
    const a = current.attrs;
    if (!(Number(a.nativeWidth) > 0 && Number(a.nativeHeight) > 0) && img.naturalWidth > 0) {
      img.style.aspectRatio = `${img.naturalWidth} / ${img.naturalHeight}`;
    }
  });
  caption.addEventListener('click', (ev) => {
    ev.preventDefault();
    const pos = getPos();
    if (pos === undefined) return;
    const a = current.attrs;
    figure.dispatchEvent(
      new CustomEvent('se:caption-clicked', {
        detail: { pos, captionContent: a.captionContent, caption: a.caption },
        bubbles: true
      })
    );
  });
  figure.addEventListener('contextmenu', (ev) => {
    const src = String(current.attrs.src ?? '');
    if (!PROJECT_IMAGE_NAME.test(src)) return;
    ev.preventDefault();
    showImageMenu(ev.clientX, ev.clientY, src);
  });
  const reload = () => img.setAttribute('src', imageDisplayUrl(current.attrs.src));
  document.addEventListener('images-dir-changed', reload);

  draw(node);
  return {
    dom: figure,
    update(next) {
      if (next.type !== current.type) return false;
      current = next;
      draw(next);
      return true;
    },
    stopEvent: (ev) => caption.contains(ev.target as Node),
    ignoreMutation: () => true,
    destroy: () => document.removeEventListener('images-dir-changed', reload)
  };
}
