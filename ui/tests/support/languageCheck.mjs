// Finds texts of one language on a screen shown in the other: a text of the
// Spanish dictionary that no English text equals must never show in English
// mode. Shared by the interface tests (jsdom) and the end-to-end scenarios
// (the real page); both walk the document with collectTexts.

/** The dictionary as key → text. */
export function flatten(tree, prefix = '') {
  const out = {};
  for (const [k, v] of Object.entries(tree)) {
    const key = prefix ? `${prefix}.${k}` : k;
    if (typeof v === 'string') out[key] = v;
    else Object.assign(out, flatten(v, key));
  }
  return out;
}

const escape = (s) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/**
 * A test of a shown text: true when it is a text of `own` (or one of its
 * texts with marks filled in) that `other` never uses.
 */
export function onlyInMatcher(own, other) {
  const others = new Set(Object.values(flatten(other)));
  const plain = new Set();
  const templates = [];
  for (const text of Object.values(flatten(own))) {
    if (others.has(text)) continue;
    if (!text.includes('{{')) {
      plain.add(text);
      continue;
    }
    const parts = text.split(/\{\{\w+\}\}/);
    // A template that is little more than its marks says nothing of its language.
    if (parts.join('').replace(/[^\p{L}]/gu, '').length < 4) continue;
    templates.push(new RegExp(`^${parts.map(escape).join('[\\s\\S]+?')}$`));
  }
  return (shown) => plain.has(shown) || templates.some((r) => r.test(shown));
}

/**
 * Every text the user can see or hear on the page: text nodes, the whole text
 * of elements that hold only text, and the labels, titles and placeholders.
 * Self-contained, so that it can run in the page as it stands.
 */
export function collectTexts(root) {
  const doc = root || document;
  const seen = new Set();
  const add = (t) => {
    const s = (t || '').replace(/\s+/g, ' ').trim();
    if (s) seen.add(s);
  };
  const hidden = (el) => {
    for (let e = el; e; e = e.parentElement) {
      if (e.getAttribute && e.getAttribute('aria-hidden') === 'true') return true;
      if (e.hidden) return true;
    }
    return false;
  };
  const body = doc.body || doc;
  for (const el of body.querySelectorAll('*')) {
    if (el.tagName === 'SCRIPT' || el.tagName === 'STYLE' || hidden(el)) continue;
    for (const attr of ['aria-label', 'title', 'placeholder', 'alt']) if (el.hasAttribute(attr)) add(el.getAttribute(attr));
    const nodes = [...el.childNodes];
    for (const n of nodes) if (n.nodeType === 3) add(n.textContent);
    if (nodes.length > 1 && nodes.every((n) => n.nodeType === 3)) add(el.textContent);
  }
  return [...seen];
}
