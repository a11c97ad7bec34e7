import { describe, expect, it } from 'vitest';
import { createSampleCvContent } from './cvModel';
import { buildCvOfficeHtml, drawnFonts, fullHex, mixHex, officeLines } from './officeHtml';
import { CV_LAYOUTS } from './templates';

// What LibreOffice's HTML import drops or misreads.
const UNREAD = [/display:\s*(grid|flex)/, /var\(/, /--[a-z]/, /gradient\(/, /color-mix/, /clip-path/, /:has\(/, /@container/];

describe('the résumé as LibreOffice reads it', () => {
  it.each(CV_LAYOUTS)('%s uses nothing the import drops, no cell begins with a table and every style attribute is whole', (layout) => {
    const content = createSampleCvContent();
    content.personal.showPhoto = true;
    const html = buildCvOfficeHtml(content, layout, '#1a2b3c');
    for (const pattern of UNREAD) expect(html).not.toMatch(pattern);
    expect(html).not.toMatch(/<td[^>]*>\s*<table/);
    // A quotation mark inside a style attribute would end it there.
    expect(html).not.toMatch(/style="[^"]*"(?![\s>])/);
    expect(html).toMatch(/^<!DOCTYPE html>\n<html lang="es">/);
    expect(html).toContain(content.personal.fullName);
    // The import sets paragraphs apart by more than their margins, and reads a
    // bare line height against the font: blocks, and heights in points.
    expect(html).not.toMatch(/<p[\s>]/);
    for (const [, style] of html.matchAll(/ style="([^"]*)"/g)) if (/font-size/.test(style)) expect(style).toMatch(/line-height:[\d.]+pt/);
  });

  it.each([
    ['<p>a</p>', '<div style="margin-top:0pt;margin-bottom:4.5pt">a</div>'],
    ['<p class="x" style="font-size:8pt;line-height:1.6;margin-top:14pt">a</p>', '<div class="x" style="font-size:8pt;margin-top:14pt;margin-bottom:4.5pt;line-height:12.8pt">a</div>'],
    ['<p style="color:#fff;font-size:9pt">a</p>', '<div style="color:#fff;font-size:9pt;margin-top:0pt;margin-bottom:4.5pt;line-height:13.5pt">a</div>'],
    ['<p style="font-size:1pt;line-height:1pt;margin:0">&nbsp;</p>', '<div style="font-size:1pt;line-height:1pt;margin-top:0pt;margin-bottom:0pt">&nbsp;</div>'],
    ['<td style="border:1px solid #ccc"><pre>x</pre></td>', '<td style="border:1px solid #ccc"><pre>x</pre></td>'],
    // A heading that opens its column has no space above; after a paragraph,
    // the paragraph's space counts towards it, as the preview's margins overlap.
    [
      '<td valign="top"><h2>A</h2><p>b</p><h2>C</h2><p class="rb-doc-item-title">d</p><p class="rb-doc-item-meta">e</p><p class="rb-doc-item-title">f</p><h2 style="color:#fff">G</h2></td>',
      '<td valign="top"><div class="rb-doc-h2" style="margin-top:0pt;margin-bottom:6pt">A</div><div style="margin-top:0pt;margin-bottom:4.5pt">b</div>' +
        '<div class="rb-doc-h2" style="margin-top:7.5pt;margin-bottom:6pt">C</div><div class="rb-doc-item-title" style="margin-top:0pt;margin-bottom:0pt">d</div>' +
        '<div class="rb-doc-item-meta" style="margin-top:1.5pt;margin-bottom:4.5pt">e</div><div class="rb-doc-item-title" style="margin-top:0pt;margin-bottom:0pt">f</div>' +
        '<div class="rb-doc-h2" style="color:#fff;margin-top:12pt;margin-bottom:6pt">G</div></td>',
    ],
    ['<h1 style="font-size:20pt">N</h1><p class="rb-doc-role" style="margin-top:8px">r</p>', '<div class="rb-doc-h1" style="font-size:20pt;line-height:30pt">N</div><div class="rb-doc-role" style="margin-top:6pt;margin-bottom:4.5pt">r</div>'],
  ])('lays %s out as %s', (html, laid) => {
    expect(officeLines(html)).toBe(laid);
  });

  it.each([
    ['Helvetica, Arial, sans-serif', [], 'sans-serif'],
    ['Helvetica, Arial, sans-serif', ['Arial'], 'Arial, sans-serif'],
    ["Georgia, 'Times New Roman', serif", ['Times New Roman'], "'Times New Roman', serif"],
    ['Helvetica, Arial', [], 'Helvetica, Arial'],
  ])('names of %s only the families the browser has, of %j: %s', (chain, present, drawn) => {
    expect(drawnFonts(chain, (f) => present.includes(f))).toBe(drawn);
  });

  it('writes the fonts the browser draws with and the preview\'s inner width of a column', () => {
    const html = buildCvOfficeHtml(createSampleCvContent(), 'corporate', '#1e3a5f', (f) => f === 'Arial');
    expect(html).toContain('.rb-doc-h2 { font-family: Arial, sans-serif;');
    // 28 pixels of padding, 4 more at the sides: 32 as in the preview.
    expect(html).toMatch(/<table width="100%" cellpadding="28"[^>]*><tr><td valign="top"><div class="rb-doc-h2" style="margin-left:3pt;margin-right:3pt;margin-top:0pt/);
  });

  it('lets the chips wrap where the preview\'s do: their padding in blanks, no break inside a chip, a break between two', () => {
    const content = createSampleCvContent();
    const html = buildCvOfficeHtml(content, 'minimal', '#0f172a');
    expect(html).toContain('<span class="rb-doc-skill">&nbsp;&nbsp;&nbsp;Roadmap&nbsp;de&nbsp;producto&nbsp;&nbsp;&nbsp;</span><span class="rb-doc-skill-gap">&nbsp; </span><span class="rb-doc-skill">&nbsp;&nbsp;&nbsp;Discovery');
  });

  it.each([
    ['sidebar', /<td width="34%" height="\d+" bgcolor="#1a2b3c"/],
    ['sidebar-right', /<td height="\d+" valign="top">.*<td width="34%" bgcolor="#1a2b3c"/s],
    ['designer', /<td width="30%" height="\d+" bgcolor="#1a2b3c"/],
    ['magazine', /<td width="65%" height="\d+"[^>]*>.*<td bgcolor="#1a2b3c"/s],
    ['corporate', /<td bgcolor="#1a2b3c"/],
    ['banner', /<td bgcolor="#1a2b3c"/],
    ['bold', /<td bgcolor="#1a2b3c"/],
    ['executive', /<td height="8" bgcolor="#1a2b3c"/],
  ])('%s draws its band as a table cell in the accent', (layout, band) => {
    expect(buildCvOfficeHtml(createSampleCvContent(), layout, '#1A2B3C')).toMatch(band);
  });

  it('writes colours out: short accents in full, an unreadable one as the default, mixes computed', () => {
    expect(fullHex('#AbC')).toBe('#aabbcc');
    expect(fullHex('red')).toBe('#4f46e5');
    expect(mixHex('#ffffff', '#000000', 0.25)).toBe('#404040');
    expect(buildCvOfficeHtml(createSampleCvContent(), 'sidebar', '#0a5')).toContain('bgcolor="#00aa55"');
    expect(buildCvOfficeHtml(createSampleCvContent(), 'dark', '#38bdf8')).toContain('<body bgcolor="#0f172a" text="#f1f5f9">');
  });

  it('shows a name with markup in it as text, in the page and in its title', () => {
    const content = createSampleCvContent();
    content.personal.fullName = '<b>Ana</b> & "Eva"';
    const html = buildCvOfficeHtml(content, 'corporate', '#1e3a5f');
    expect(html).not.toContain('<b>Ana');
    expect(html).toContain('<title>&lt;b&gt;Ana&lt;/b&gt; &amp; &quot;Eva&quot;</title>');
  });
});
