import { describe, expect, it } from 'vitest';
import { buildOutputName, ensureOutputExtension, fileNameOf, folderOf } from './outputName';
import { sizeText } from './sizeText';

describe('output names', () => {
  it.each([
    ['Informe.final.pdf', 'merged.pdf', 'Informe.final_merged.pdf'],
    ['a.pdf', 'split', 'a_split'],
    ['merged.pdf', 'merged.pdf', 'merged.pdf'],
    ['MERGED.PDF', 'merged.pdf', 'MERGED.pdf'],
    ['report_compressed.pdf', 'compressed.pdf', 'report_compressed.pdf'],
    ['C:\\Users\\ana\\Docs\\plan.pdf', 'rotated.pdf', 'plan_rotated.pdf'],
    ['/home/ana/a:b?c.pdf', 'merged.pdf', 'a_b_c_merged.pdf'],
    ['   ', 'merged.pdf', 'output_merged.pdf'],
    ['.pdf', 'merged.pdf', 'output_merged.pdf'],
    ['scan', 'images.pdf', 'scan_images.pdf'],
    ['a.pdf', '', 'a.pdf'],
    ['a.pdf', '.txt', 'a.txt'],
    ['informe.pdf', 'compare.txt', 'informe_compare.txt'],
  ])('%s with %s gives %s', (input, def, out) => {
    expect(buildOutputName(input, def)).toBe(out);
  });

  it.each([
    ['/out/result', 'x_compressed.pdf', '/out/result.pdf'],
    ['/out/result.PDF', 'x_compressed.pdf', '/out/result.PDF'],
    ['/out/result', 'a_split', '/out/result'],
    ['', 'merged.pdf', ''],
    ['/out/tables', 'tables.XLSX', '/out/tables.xlsx'],
  ])('ensureOutputExtension(%s, %s) is %s', (path, def, out) => {
    expect(ensureOutputExtension(path, def)).toBe(out);
  });

  it('splits paths written with either separator', () => {
    expect(fileNameOf('C:\\a\\b.pdf')).toBe('b.pdf');
    expect(folderOf('/home/a/b.pdf')).toBe('/home/a');
    expect(folderOf('b.pdf')).toBe('');
  });

  it.each([
    [0, '0 B'], [1023, '1023 B'], [1024, '1.0 KB'], [12595, '12.3 KB'], [1572864, '1.5 MB'],
  ])('size %d is %s', (n, text) => expect(sizeText(n)).toBe(text));
});
