import { describe, expect, it } from 'vitest';
import {
  createSampleCvContent, cvExportFileName, cvPhotoSize, DEFAULT_SECTION_ORDER, fitCvZoom, hasMojibake, makeCvItemId, MOJIBAKE_TABLE,
  repairMojibake, type CvContent,
} from './cvModel';
import { CV_DOCUMENT_CSS } from './documentCss';
import { buildCvExportHtml, cvInitials, escapeHtml, renderCvLayout, resolveCvAccent, wrapCvDocument } from './render';
import { CV_LAYOUTS, CV_TEMPLATES, cvLayoutFamily, defaultCvTemplate, findCvTemplate } from './templates';

const NASTY = `<b "x" & 'y'>`;
const ESCAPED = '&lt;b &quot;x&quot; &amp; &#x27;y&#x27;&gt;';

function nastyContent(): CvContent {
  const c = createSampleCvContent();
  const fill = (o: Record<string, unknown>) => {
    for (const k of Object.keys(o)) if (typeof o[k] === 'string' && k !== 'id' && k !== 'type' && k !== 'photoUrl') o[k] = NASTY;
  };
  fill(c.personal as unknown as Record<string, unknown>);
  for (const s of c.sections) {
    fill(s as unknown as Record<string, unknown>);
    for (const item of s.items ?? []) fill(item);
  }
  c.personal.showPhoto = true;
  return c;
}

describe('the template table', () => {
  it('has 50 rows over known layouts, unique slugs and well-formed colours', () => {
    expect(CV_TEMPLATES).toHaveLength(50);
    expect(new Set(CV_TEMPLATES.map((t) => t.slug)).size).toBe(50);
    for (const t of CV_TEMPLATES) {
      expect(CV_LAYOUTS).toContain(t.layout);
      expect(t.previewColor).toMatch(/^#[0-9a-f]{6}$/);
      expect(t.cssClass).toBe(t.layout === 'sidebar' ? 'rb-tmpl-modern' : `rb-tmpl-${t.layout}`);
      expect(Object.keys(t).sort()).toEqual(['category', 'cssClass', 'description', 'featured', 'layout', 'name', 'previewColor', 'slug']);
      expect(t.description.trim().length).toBeGreaterThan(10);
    }
    expect(new Set(CV_TEMPLATES.map((t) => t.layout)).size).toBe(22);
    expect(CV_TEMPLATES[0].slug).toBe('corporate-classic');
    expect(defaultCvTemplate().slug).toBe('corporate-classic');
    expect(findCvTemplate('european-cv')?.layout).toBe('euro');
    expect(findCvTemplate('nope')).toBeUndefined();
    expect(CV_LAYOUTS.filter((l) => cvLayoutFamily(l) === 'side').sort()).toEqual(['designer', 'heritage', 'magazine', 'ribbon', 'sidebar', 'sidebar-right']);
  });
});

describe('escaping', () => {
  it('escapes every content text once in every layout and in the export title', () => {
    const content = nastyContent();
    for (const layout of CV_LAYOUTS) {
      const html = wrapCvDocument(renderCvLayout(content, layout), layout, '#123456');
      expect(html, layout).not.toContain(NASTY);
      expect(html, layout).not.toContain('<b ');
      expect(html, layout).not.toContain('&amp;lt;');
      expect(html, layout).toContain(ESCAPED);
    }
    const doc = buildCvExportHtml(content, 'sidebar', '#123456', 'body{}');
    expect(doc).toContain(`<title>${ESCAPED}</title>`);
    expect(escapeHtml(undefined)).toBe('');
    expect(escapeHtml(`&<>"'`)).toBe('&amp;&lt;&gt;&quot;&#x27;');
  });

  it('escapes the layout and accent of the résumé element', () => {
    expect(wrapCvDocument('x', 'a"b', '#fff" onclick="x')).toBe('<div class="rb-doc rb-doc--a&quot;b" style="--rb-accent: #fff&quot; onclick=&quot;x">x</div>');
  });

  it('lets only pictures made here or served over https into the document', () => {
    const cases: [string, boolean][] = [
      ['https://ejemplo.com/a.jpg', true], ['data:image/jpeg;base64,AAA', true], ['  DATA:image/png;base64,AA', true],
      ['http://ejemplo.com/a.jpg', false], ['file:///etc/passwd', false], ['javascript:alert(1)', false], ['data:text/html,<b>', false],
    ];
    for (const [url, shown] of cases) {
      const c = createSampleCvContent();
      c.personal.showPhoto = true;
      c.personal.photoUrl = url;
      const html = renderCvLayout(c, 'sidebar');
      expect(html.includes('<img'), url).toBe(shown);
      if (!shown) expect(html).toContain('rb-doc-avatar--placeholder">LG<');
    }
  });
});

describe('section rendering', () => {
  const withSections = (sections: CvContent['sections']): CvContent => ({ ...createSampleCvContent(), sections });

  it('cuts the European rows at each heading and keeps one ampersand', () => {
    const html = renderCvLayout(
      withSections([
        { id: 'summary', type: 'summary', title: 'Perfil & más', visible: true, content: 'Hola' },
        { id: 'skills', type: 'skills', title: '', visible: true, items: [{ id: 's', name: 'SQL' }] },
      ]),
      'euro',
    );
    const rows = html.match(/<div class="rb-doc-euro-row">/g) ?? [];
    expect(rows).toHaveLength(2);
    expect(html).toContain('<div class="rb-doc-euro-label">Perfil &amp; más</div><div class="rb-doc-euro-content"><h2>Perfil &amp; más</h2><p>Hola</p>');
    expect(html).toContain('<div class="rb-doc-euro-label">Habilidades</div>');
    const empty = renderCvLayout(withSections([]), 'euro');
    expect(empty).toContain('<div class="rb-doc-euro-label">Sección</div><div class="rb-doc-euro-content"><p class="rb-doc-empty">Sin contenido</p>');
  });

  it('puts each boxed section in its own box', () => {
    const html = renderCvLayout(createSampleCvContent(), 'boxed');
    expect(html.match(/rb-doc-sec-box/g)).toHaveLength(7);
    expect(renderCvLayout(withSections([]), 'boxed')).toContain('<div class="rb-doc-sec-box"><p class="rb-doc-empty">Sin contenido</p></div>');
  });

  it('follows the fixed order, ignores visibility and shows "Sin contenido" everywhere when empty', () => {
    const c = createSampleCvContent();
    c.sectionOrder = ['languages', 'summary'];
    c.sections.forEach((s) => (s.visible = false));
    const html = renderCvLayout(c, 'corporate');
    const order = [...html.matchAll(/<h2>([^<]*)<\/h2>/g)].map((m) => m[1]);
    expect(order).toEqual(['Resumen profesional', 'Experiencia', 'Formación', 'Habilidades', 'Idiomas', 'Certificaciones', 'Proyectos']);
    for (const layout of CV_LAYOUTS) expect(renderCvLayout(withSections([]), layout), layout).toContain('Sin contenido');
  });

  it('shows only four sections in magazine, heritage and ribbon', () => {
    for (const layout of ['magazine', 'heritage', 'ribbon']) {
      const html = renderCvLayout(createSampleCvContent(), layout);
      expect(html, layout).not.toMatch(/<h2>(Idiomas|Certificaciones|Proyectos)<\/h2>/);
      expect(html, layout).toContain('<h2>Experiencia</h2>');
    }
  });

  it('writes the experience meta line and the ribbon teaser', () => {
    const c = withSections([
      { id: 'summary', type: 'summary', title: '', visible: true, content: 'a'.repeat(200) },
      { id: 'experience', type: 'experience', title: '', visible: true, items: [{ id: 'e', role: 'Dev', company: '', startDate: '2020', endDate: '' }] },
    ]);
    const html = renderCvLayout(c, 'ribbon');
    expect(html).toContain('<p class="rb-doc-item-meta"> · 2020 – Actualidad</p>');
    expect(html).toContain(`opacity:.9;margin-top:8px">${'a'.repeat(120)}</p>`);
    expect(html).toContain(`<h2>Resumen</h2><p>${'a'.repeat(200)}</p>`);
  });
});

describe('rules', () => {
  it('resolves the accent', () => {
    const tpl = findCvTemplate('dark-pro');
    const cases: [unknown, string][] = [
      ['#abc', '#abc'], ['  #A1B2C3 ', '#A1B2C3'], ['red', '#38bdf8'], ['#12345', '#38bdf8'], ['', '#38bdf8'], [undefined, '#38bdf8'], [5, '#38bdf8'],
    ];
    for (const [own, expected] of cases) expect(resolveCvAccent({ customAccent: own as string }, tpl), String(own)).toBe(expected);
    expect(resolveCvAccent({ customAccent: 'red' }, undefined)).toBe('#4f46e5');
  });

  it('repairs the 24 mis-encoded characters and nothing else', () => {
    expect(MOJIBAKE_TABLE).toHaveLength(24);
    expect(repairMojibake('Ingeniera de datos â€” CV Ã©xito')).toBe('Ingeniera de datos — CV éxito');
    for (const [bad, good] of MOJIBAKE_TABLE) {
      expect(hasMojibake(`x${bad}y`)).toBe(true);
      expect(repairMojibake(`x${bad}y${bad}`)).toBe(`x${good}y${good}`);
    }
    expect(MOJIBAKE_TABLE.find(([, g]) => g === 'Á')![0]).toBe('Ã\u0081');
    expect(hasMojibake('Lucía — CV · 3 °C')).toBe(false);
  });

  it('fits the zoom, the photo and the export name', () => {
    expect(fitCvZoom({ width: 874, height: 1203 })).toBe(100);
    expect(fitCvZoom({ width: 477, height: 642 })).toBe(50);
    expect(fitCvZoom({ width: 100, height: 100 })).toBe(25);
    expect(fitCvZoom(null)).toBe(75);
    expect(cvPhotoSize(2000, 1000)).toEqual({ width: 512, height: 256 });
    expect(cvPhotoSize(300, 200)).toEqual({ width: 300, height: 200 });
    expect(cvPhotoSize(0, 0)).toEqual({ width: 512, height: 512 });
    expect(cvExportFileName('a/b:c', '', '.pdf')).toBe('a_b_c.pdf');
    expect(cvExportFileName('x'.repeat(100), '', '.pdf')).toBe(`${'x'.repeat(80)}.pdf`);
    expect(cvExportFileName('  ', 'Ana <Ruiz>', '.docx')).toBe('Ana _Ruiz_.docx');
    expect(cvExportFileName('', '', '.pdf')).toBe('curriculum.pdf');
    expect(cvInitials('Ana María López')).toBe('AL');
    expect(cvInitials('ana')).toBe('AN');
    expect(cvInitials('  ')).toBe('?');
    expect(makeCvItemId('exp')).toMatch(/^exp_[0-9a-z]{1,7}$/);
  });

  it('starts new résumés with the sample content', () => {
    const c = createSampleCvContent();
    expect(c.sectionOrder).toEqual(DEFAULT_SECTION_ORDER);
    expect(c.sections.map((s) => s.id)).toEqual(DEFAULT_SECTION_ORDER);
    expect(c.sections.every((s) => s.id === s.type && s.visible)).toBe(true);
    expect(c.sections.find((s) => s.id === 'skills')!.items).toHaveLength(8);
  });

  it('embeds the one stylesheet in the exported document', () => {
    const doc = buildCvExportHtml(createSampleCvContent(), 'euro', '#1e40af', CV_DOCUMENT_CSS);
    expect(doc.split('\n').slice(0, 5)).toEqual(['<!DOCTYPE html>', '<html lang="es">', '  <head>', '    <meta charset="utf-8">', '    <title>Laura Martín Gómez</title>']);
    expect(doc).toContain('.rb-doc-euro-row');
    expect(doc).toContain('<div class="resume-page">');
    expect(doc).toContain('class="rb-doc rb-doc--euro" style="--rb-accent: #1e40af;');
  });
});
