// The résumé as HTML for one layout: the live preview and, wrapped in a
// standalone document, the PDF export. Every text of the content is escaped
// exactly once, where it is read.
import type { CvContent, CvItem, CvSection } from './cvModel';
import type { CvTemplate } from './templates';
import { accentToneDeclarations } from './accentTones';

type Html = string;

export function escapeHtml(value: unknown): string {
  if (value === undefined || value === null) return '';
  return String(value).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;').replace(/'/g, '&#x27;');
}

const ACCENT = /^#[0-9a-fA-F]{3}([0-9a-fA-F]{3})?$/;

export function resolveCvAccent(content: Partial<CvContent> | undefined, template: CvTemplate | undefined): string {
  const own = typeof content?.customAccent === 'string' ? content.customAccent.trim() : '';
  if (own && ACCENT.test(own)) return own;
  return template?.previewColor ?? '#4f46e5';
}

const text = (v: unknown) => (typeof v === 'string' ? v : '');
const lines = (v: unknown) => escapeHtml(text(v).trim()).replace(/\n/g, '<br>');
const field = (item: CvItem | undefined, key: string) => escapeHtml(text(item?.[key]));

function sectionById(content: CvContent, id: string): CvSection | undefined {
  return (Array.isArray(content?.sections) ? content.sections : []).find((s) => s?.id === id);
}

function heading(section: CvSection, fallback: string): Html {
  return `<h2>${escapeHtml(text(section.title).trim() || fallback)}</h2>`;
}

function listItems(content: CvContent, id: string): [CvSection, CvItem[]] | null {
  const section = sectionById(content, id);
  const items = Array.isArray(section?.items) ? section!.items! : [];
  return section && items.length ? [section, items] : null;
}

export function renderSummary(content: CvContent): Html {
  const section = sectionById(content, 'summary');
  const body = text(section?.content).trim();
  if (!section || !body) return '';
  return `${heading(section, 'Resumen')}<p>${lines(body)}</p>`;
}

export function renderExperience(content: CvContent, timeline: boolean): Html {
  const found = listItems(content, 'experience');
  if (!found) return '';
  const [section, items] = found;
  const entries = items.map((item) => {
    const description = text(item?.description).trim() ? `<p>${lines(item.description)}</p>` : '';
    const body =
      `<p class="rb-doc-item-title">${field(item, 'role')}</p>` +
      `<p class="rb-doc-item-meta">${field(item, 'company')} · ${field(item, 'startDate')} – ${text(item?.endDate) ? field(item, 'endDate') : 'Actualidad'}</p>` +
      description;
    return timeline ? `<div class="rb-doc-timeline-entry">${body}</div>` : body;
  });
  return heading(section, 'Experiencia') + entries.join('');
}

export function renderEducation(content: CvContent): Html {
  const found = listItems(content, 'education');
  if (!found) return '';
  const [section, items] = found;
  return (
    heading(section, 'Formación') +
    items.map((i) => `<p class="rb-doc-item-title">${field(i, 'degree')}</p><p class="rb-doc-item-meta">${field(i, 'school')} · ${field(i, 'endDate')}</p>`).join('')
  );
}

export function renderSkills(content: CvContent): Html {
  const found = listItems(content, 'skills');
  if (!found) return '';
  const [section, items] = found;
  return `${heading(section, 'Habilidades')}<div class="rb-doc-skills">${items.map((i) => `<span class="rb-doc-skill">${field(i, 'name')}</span>`).join(' ')}</div>`;
}

function renderLanguages(content: CvContent): Html {
  const found = listItems(content, 'languages');
  if (!found) return '';
  const [section, items] = found;
  return (
    heading(section, 'Idiomas') +
    items
      .map((i) => {
        const name = escapeHtml(text(i?.language) || text(i?.name));
        const level = text(i?.level) ? ` <span class="rb-doc-item-meta">— ${field(i, 'level')}</span>` : '';
        return `<p class="rb-doc-item-title">${name}${level}</p>`;
      })
      .join('')
  );
}

function renderCertifications(content: CvContent): Html {
  const found = listItems(content, 'certifications');
  if (!found) return '';
  const [section, items] = found;
  return (
    heading(section, 'Certificaciones') +
    items
      .map((i) => {
        const meta = [escapeHtml(text(i?.issuer) || text(i?.organization)), field(i, 'date')].filter(Boolean).join(' · ');
        return `<p class="rb-doc-item-title">${field(i, 'name')}</p>${meta ? `<p class="rb-doc-item-meta">${meta}</p>` : ''}`;
      })
      .join('')
  );
}

function renderProjects(content: CvContent): Html {
  const found = listItems(content, 'projects');
  if (!found) return '';
  const [section, items] = found;
  return (
    heading(section, 'Proyectos') +
    items
      .map((i) => {
        const description = text(i?.description).trim() ? `<p>${lines(i.description)}</p>` : '';
        const tech = text(i?.technologies) ? `<p class="rb-doc-item-meta">${field(i, 'technologies')}</p>` : '';
        return `<p class="rb-doc-item-title">${field(i, 'name')}</p>${description}${tech}`;
      })
      .join('')
  );
}

const EMPTY = '<p class="rb-doc-empty">Sin contenido</p>';

export function allSections(content: CvContent, timeline = false): Html {
  const html = [
    renderSummary(content), renderExperience(content, timeline), renderEducation(content), renderSkills(content),
    renderLanguages(content), renderCertifications(content), renderProjects(content),
  ].join('');
  return html || EMPTY;
}

export function mainSections(content: CvContent): Html {
  return [renderSummary(content), renderExperience(content, false), renderEducation(content)].join('') || EMPTY;
}

function personalOf(content: CvContent): Record<string, unknown> {
  const p = content?.personal as unknown;
  return p && typeof p === 'object' ? (p as Record<string, unknown>) : {};
}

export function renderCvContact(content: CvContent, stacked: boolean): Html {
  const p = personalOf(content);
  const parts = [p.email, p.phone, p.location].map((v) => escapeHtml(text(v))).filter(Boolean);
  if (!parts.length) return '<span class="rb-doc-contact-placeholder">Añade contacto en Perfil</span>';
  return parts.join(stacked ? '<br>' : ' · ');
}

export function cvInitials(fullName: string): string {
  const words = fullName.split(/\s+/).filter(Boolean);
  if (!words.length) return '?';
  if (words.length === 1) return words[0].slice(0, 2).toUpperCase();
  return (words[0][0] + words[words.length - 1][0]).toUpperCase();
}

/** Only pictures made here or served over https reach the page and the converter. */
export function safePhotoUrl(url: string): string {
  const u = url.trim();
  const low = u.toLowerCase();
  return low.startsWith('data:image/') || low.startsWith('https://') ? u : '';
}

export function renderCvPhoto(content: CvContent, style: 'round' | 'square'): Html {
  const p = personalOf(content);
  if (p.showPhoto !== true && p.showPhoto !== 'true') return '';
  const cls = style === 'square' ? 'rb-doc-avatar rb-doc-photo rb-doc-avatar--square rb-doc-avatar--light' : 'rb-doc-avatar rb-doc-photo';
  const url = safePhotoUrl(text(p.photoUrl));
  if (url) return `<div class="${cls}"><img src="${escapeHtml(url)}" alt=""></div>`;
  return `<div class="${cls} rb-doc-avatar--placeholder">${escapeHtml(cvInitials(text(p.fullName)))}</div>`;
}

function nameOf(content: CvContent): Html {
  return escapeHtml(text(personalOf(content).fullName)) || 'Tu nombre';
}
function roleOf(content: CvContent): Html {
  return escapeHtml(text(personalOf(content).jobTitle)) || 'Puesto objetivo';
}

const h1 = (c: CvContent) => `<h1>${nameOf(c)}</h1>`;
const role = (c: CvContent) => `<p class="rb-doc-role">${roleOf(c)}</p>`;

/** A header whose text part sits before its photo. */
function headWithPhoto(cls: string, textPart: Html, photo: Html, tag = 'header'): Html {
  return `<${tag} class="${cls} rb-doc-head--with-photo"><div class="rb-doc-head-text">${textPart}</div>${photo}</${tag}>`;
}

function euroRows(html: Html): Html {
  const pieces = html.split('<h2>').filter((p) => p.length > 0);
  if (!pieces.length) return `<div class="rb-doc-euro-row"><div class="rb-doc-euro-label">Contenido</div><div class="rb-doc-euro-content">${html}</div></div>`;
  return pieces
    .map((piece) => {
      const end = piece.indexOf('</h2>');
      if (end < 0) return `<div class="rb-doc-euro-row"><div class="rb-doc-euro-label">Sección</div><div class="rb-doc-euro-content">${piece}</div></div>`;
      const label = piece.slice(0, end);
      return `<div class="rb-doc-euro-row"><div class="rb-doc-euro-label">${label}</div><div class="rb-doc-euro-content"><h2>${label}</h2>${piece.slice(end + 5)}</div></div>`;
    })
    .join('');
}

function boxedSections(html: Html): Html {
  const pieces = html.split(/(?=<h2>)/).filter((p) => p.length > 0);
  if (!pieces.length) return `<div class="rb-doc-sec-box">${html}</div>`;
  return pieces.map((p) => `<div class="rb-doc-sec-box">${p}</div>`).join('');
}

export function renderCvLayout(content: CvContent, layout: string): Html {
  const c = content;
  const inline = renderCvContact(c, false);
  const stacked = renderCvContact(c, true);
  const round = renderCvPhoto(c, 'round');
  const square = renderCvPhoto(c, 'square');
  const all = () => allSections(c);
  switch (layout) {
    case 'sidebar-right':
      return `<main class="rb-doc-main">${all()}</main><aside class="rb-doc-sidebar rb-doc-sidebar--right">${round}${h1(c)}${role(c)}<div class="rb-doc-contact">${stacked}</div></aside>`;
    case 'designer':
      return `<aside class="rb-doc-designer-side">${round}${h1(c)}${role(c)}<div class="rb-doc-contact">${stacked}</div></aside><main class="rb-doc-designer-main">${all()}</main>`;
    case 'magazine':
      return `<main class="rb-doc-mag-main">${h1(c)}${role(c)}${mainSections(c)}</main><aside class="rb-doc-mag-side">${round}<h2>Contacto</h2><div class="rb-doc-contact">${stacked}</div>${renderSkills(c)}</aside>`;
    case 'heritage':
      return `<div class="rb-doc-heritage-left">${square}${renderSkills(c)}<div class="rb-doc-contact" style="margin-top:14px;font-size:8.5pt">${stacked}</div></div><div class="rb-doc-heritage-right">${h1(c)}${role(c)}${mainSections(c)}</div>`;
    case 'ribbon': {
      const summary = sectionById(c, 'summary');
      const teaser = escapeHtml(text(summary?.content).trim().slice(0, 120));
      return (
        `<header class="rb-doc-ribbon-hero">${round}${h1(c)}${role(c)}<p style="font-size:9pt;opacity:.9;margin-top:8px">${teaser}</p></header>` +
        `<div class="rb-doc-ribbon-contact">${inline}</div>` +
        `<div class="rb-doc-ribbon-body"><div>${renderExperience(c, false)}${renderEducation(c) || (renderSkills(c) || renderSummary(c) ? '' : EMPTY)}</div><div>${renderSkills(c)}${renderSummary(c)}</div></div>`
      );
    }
    case 'banner':
      return `<header class="rb-doc-banner-head">${square}<div>${h1(c)}${role(c)}</div><div class="rb-doc-contact">${inline}</div></header><div class="rb-doc-banner-body">${all()}</div>`;
    case 'euro':
      return headWithPhoto('rb-doc-euro-head', `${h1(c)}${role(c)}<p style="font-size:9pt;margin-top:8px">${inline}</p>`, square) + euroRows(all());
    case 'boxed':
      return `<header class="rb-doc-boxed-head">${square}<div>${h1(c)}${role(c)}<p>${inline}</p></div></header><div class="rb-doc-boxed-body">${boxedSections(all())}</div>`;
    case 'corporate':
      return `<header class="rb-doc-corp-head"><div>${h1(c)}${role(c)}<p class="rb-doc-contact">${inline}</p></div>${square}</header><div class="rb-doc-corp-body">${all()}</div>`;
    case 'minimal':
      return `<div class="rb-doc-minimal-inner">${headWithPhoto('rb-doc-minimal-head', `${h1(c)}${role(c)}<p class="rb-doc-contact">${inline}</p>`, square)}${all()}</div>`;
    case 'executive':
      return `<div class="rb-doc-exec-stripe"></div>${headWithPhoto('rb-doc-exec-head', `${h1(c)}${role(c)}<p class="rb-doc-contact">${inline}</p>`, square)}<div class="rb-doc-exec-body">${all()}</div>`;
    case 'creative':
      return `${headWithPhoto('rb-doc-creative-head', `${h1(c)}${role(c)}<p class="rb-doc-contact">${inline}</p>`, square)}<div class="rb-doc-creative-body">${all()}</div>`;
    case 'dark':
      return `${headWithPhoto('rb-doc-dark-head', `${h1(c)}${role(c)}<p class="rb-doc-contact">${stacked}</p>`, square)}<div class="rb-doc-dark-body">${all()}</div>`;
    case 'ats':
      return `${headWithPhoto('rb-doc-ats-head', `${h1(c)}<p>${roleOf(c)}</p><p class="rb-doc-contact">${inline}</p>`, square)}<hr><div class="rb-doc-ats-body">${all()}</div>`;
    case 'tech':
      return `<header class="rb-doc-tech-head"><span class="rb-doc-tech-prompt">&gt;</span> ${nameOf(c)}<span class="rb-doc-tech-sub">${roleOf(c)} — ${inline}</span></header><div class="rb-doc-tech-body">${all()}</div>`;
    case 'elegant':
      return `${headWithPhoto('rb-doc-elegant-head', `${h1(c)}${role(c)}<p class="rb-doc-contact">${inline}</p>`, round)}<div class="rb-doc-elegant-body">${all()}</div>`;
    case 'timeline':
      return `${headWithPhoto('rb-doc-timeline-head', `${h1(c)}${role(c)}<p class="rb-doc-contact">${inline}</p>`, square)}<div class="rb-doc-timeline-body">${allSections(c, true)}</div>`;
    case 'compact':
      return `<header class="rb-doc-compact-head rb-doc-head--with-photo${square ? ' rb-doc-compact-head--photo' : ''}"><div class="rb-doc-head-text">${h1(c)}${role(c)}</div>${square}<div class="rb-doc-contact">${inline}</div></header><div class="rb-doc-compact-body">${all()}</div>`;
    case 'split':
      return `${headWithPhoto('rb-doc-split-head', `${h1(c)}${role(c)}<p class="rb-doc-contact">${inline}</p>`, square)}<div class="rb-doc-split-body">${all()}</div>`;
    case 'academic':
      return `${headWithPhoto('rb-doc-academic-head', `${h1(c)}${role(c)}<p class="rb-doc-contact">${inline}</p>`, `${square}<hr>`)}<div class="rb-doc-academic-body">${all()}</div>`;
    case 'bold':
      return `${headWithPhoto('rb-doc-bold-head', `${h1(c)}${role(c)}`, square)}<div class="rb-doc-bold-contact">${inline}</div><div class="rb-doc-bold-body">${all()}</div>`;
    default:
      return `<aside class="rb-doc-sidebar">${round}${h1(c)}${role(c)}<div class="rb-doc-contact">${stacked}</div></aside><main class="rb-doc-main">${all()}</main>`;
  }
}

export function wrapCvDocument(inner: Html, layout: string, accent: string): Html {
  return `<div class="rb-doc rb-doc--${escapeHtml(layout)}" style="--rb-accent: ${escapeHtml(accent)}${accentToneDeclarations(accent)}">${inner}</div>`;
}

/** A whole HTML document around a résumé's body: its title is the person's name. */
export function cvHtmlDocument(fullName: unknown, style: string, body: Html, bodyAttributes = ''): Html {
  const title = escapeHtml(text(fullName)) || 'Currículum';
  return [
    '<!DOCTYPE html>',
    '<html lang="es">',
    '  <head>',
    '    <meta charset="utf-8">',
    `    <title>${title}</title>`,
    `    <style>${style}</style>`,
    '  </head>',
    `  <body${bodyAttributes}>`,
    body,
    '  </body>',
    '</html>',
  ].join('\n');
}

export function buildCvExportHtml(content: CvContent, layout: string, accent: string, css: string): Html {
  return cvHtmlDocument(personalOf(content).fullName, css, `    <div class="resume-page">\n      ${wrapCvDocument(renderCvLayout(content, layout), layout, accent)}\n    </div>`);
}
