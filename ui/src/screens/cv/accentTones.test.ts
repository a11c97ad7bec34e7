import { describe, expect, it } from 'vitest';
import { accentToneDeclarations, mixColors } from './accentTones';
import { renderCvLayout, wrapCvDocument } from './render';
import { createSampleCvContent } from './cvModel';

describe('accent tones', () => {
  it.each([
    ['#4f46e5', '#312e81', 0.8, '#4941d1'],
    ['#4f46e5', '#ffffff', 0.12, '#eae9fc'],
    ['#000', '#fff', 0.5, '#808080'],
    ['#FF0000', '#0000ff', 0.25, '#4000bf'],
    ['#1e3a5f', '#cbd5e1', 1, '#1e3a5f'],
    ['red', '#fff', 0.5, null],
    ['#12345', '#fff', 0.5, null],
  ])('%s mixed into %s at %s is %s', (a, b, share, out) => {
    expect(mixColors(a, b, share)).toBe(out);
  });

  it('writes every tint of the accent on the document and none for a colour it cannot read', () => {
    const doc = wrapCvDocument('x', 'sidebar', '#4f46e5');
    for (const tone of ['--rb-accent-soft: #eae9fc', '--rb-accent-line: #afafec', '--rb-accent-deep: #4941d1', '--rb-accent-deep-slate: #4540c3', '--rb-accent-frame: #8d8ee3', '--rb-accent-box: #9395e3', '--rb-accent-halo: #d3d1f9']) {
      expect(doc).toContain(tone);
    }
    expect(accentToneDeclarations('var(--x)')).toBe('');
  });

  it('marks the compact header that holds a photo', () => {
    const content = createSampleCvContent();
    expect(renderCvLayout(content, 'compact')).not.toContain('rb-doc-compact-head--photo');
    content.personal.showPhoto = true;
    expect(renderCvLayout(content, 'compact')).toContain('rb-doc-compact-head--photo');
  });
});
