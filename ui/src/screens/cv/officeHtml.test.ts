import { describe, expect, it } from 'vitest';
import { createSampleCvContent } from './cvModel';
import { buildCvOfficeHtml, fullHex, mixHex, officeLines } from './officeHtml';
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
    ['<p>a</p>', '<div>a</div>'],
    ['<p class="x" style="font-size:8pt;line-height:1.6;margin-top:14pt">a</p>', '<div class="x" style="font-size:8pt;margin-top:14pt;line-height:12.8pt">a</div>'],
    ['<p style="color:#fff;font-size:9pt">a</p>', '<div style="color:#fff;font-size:9pt;line-height:13.5pt">a</div>'],
    ['<p style="font-size:1pt;line-height:1pt;margin:0">&nbsp;</p>', '<div style="font-size:1pt;line-height:1pt;margin:0">&nbsp;</div>'],
    ['<td style="border:1px solid #ccc"><pre>x</pre></td>', '<td style="border:1px solid #ccc"><pre>x</pre></td>'],
  ])('lays %s out as %s', (html, laid) => {
    expect(officeLines(html)).toBe(laid);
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
