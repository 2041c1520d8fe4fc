// The drawing of one conversation message: a bubble on the sent or the
// received side, with the speaker's name field and the side pill above it.
// The name field and the pill are the writer's controls, not text of the
// document, so the editor leaves their keys and clicks alone.

import type { Node as PMNode } from '@tiptap/pm/model';
import type { EditorView, NodeView } from '@tiptap/pm/view';

const SIDES: [string, string][] = [
  ['received', 'Received'],
  ['sent', 'Sent']
];

export function conversationMessageView(node: PMNode, view: EditorView, getPos: () => number | undefined): NodeView {
  let current = node;
  const wrap = document.createElement('div');
  const head = document.createElement('div');
  head.className = 'se-conv-head';
  head.contentEditable = 'false';
  const name = document.createElement('input');
  name.type = 'text';
  name.className = 'se-conv-name-cap';
  name.placeholder = 'Add name';
  name.setAttribute('aria-label', 'Speaker name');
  const pill = document.createElement('span');
  pill.className = 'se-conv-pill';
  const buttons = SIDES.map(([type, label]) => {
    const b = document.createElement('button');
    b.type = 'button';
    b.textContent = label;
    b.dataset.msgType = type;
    b.addEventListener('mousedown', (ev) => ev.preventDefault());
    b.addEventListener('click', () => setAttrs({ msgType: type }));
    pill.appendChild(b);
    return b;
  });
  head.append(name, pill);
  const bubble = document.createElement('p');
  wrap.append(head, bubble);

  // The name as it stood when the writer began editing the field.
  let before = '';

  function setAttrs(change: Record<string, unknown>): void {
    const pos = getPos();
    if (pos === undefined) return;
    const at = view.state.doc.nodeAt(pos);
    if (!at || at.type.name !== 'conversationMessage') return;
    if (Object.entries(change).every(([k, v]) => at.attrs[k] === v)) return;
    view.dispatch(view.state.tr.setNodeMarkup(pos, undefined, { ...at.attrs, ...change }));
  }

  function draw(n: PMNode): void {
    const type = String(n.attrs.msgType ?? 'received');
    wrap.classList.add('se-conv-msg-wrap');
    wrap.classList.toggle('se-conv-msg-wrap--sent', type === 'sent');
    wrap.classList.toggle('se-conv-msg-wrap--received', type !== 'sent');
    bubble.className = `se-conv-${type}`;
    bubble.setAttribute('data-msg-type', type);
    const dir = n.attrs.dir;
    bubble.setAttribute('dir', dir === 'rtl' || dir === 'ltr' ? dir : 'auto');
    for (const b of buttons) b.classList.toggle('active', b.dataset.msgType === type);
    if (document.activeElement !== name) name.value = String(n.attrs.speakerName ?? '');
  }

  name.addEventListener('focus', () => {
    before = String(current.attrs.speakerName ?? '');
  });
  name.addEventListener('input', () => setAttrs({ speakerName: name.value.trim() }));
  name.addEventListener('blur', () => setAttrs({ speakerName: name.value.trim() }));
  name.addEventListener('keydown', (ev) => {
    if (ev.key === 'Enter') {
      ev.preventDefault();
      name.blur();
    } else if (ev.key === 'Escape') {
      ev.preventDefault();
      name.value = before;
      setAttrs({ speakerName: before });
      name.blur();
    }
  });

  draw(node);
  return {
    dom: wrap,
    contentDOM: bubble,
    update(next) {
      if (next.type !== current.type) return false;
      current = next;
      draw(next);
      return true;
    },
    stopEvent: (ev) => head.contains(ev.target as Node),
    ignoreMutation: (m) => m.type === 'attributes' || (m.type !== 'selection' && head.contains(m.target as Node))
  };
}
