import { describe, expect, it } from 'vitest';
import { buildSitemapFromList, csvToJson, jsonToCsv, minifyCode, parseCsvLine } from './codeTools';

describe('minifyCode', () => {
  it.each([
    ['css', '/* caja */\na > b {\n  margin: 0 auto;\n}\n', 'a>b{margin:0 auto;}'],
    ['html', '<p>uno</p>\n<!-- nota -->\n<p>dos</p>\n', '<p>uno</p><p>dos</p>'],
    ['html', '<p>  mucho   espacio </p>', '<p> mucho espacio </p>'],
    // Line breaks stay, so code without semicolons keeps working.
    ['js', 'const a = "https://x.example/p" // trailing\nlet  b = 2;\n\n\n/* block */ b++', 'const a = "https://x.example/p"\nlet b = 2;\nb++'],
    ['js', '// only a comment\nreturn x', 'return x'],
  ] as const)('%s: %j', (kind, code, expected) => {
    expect(minifyCode(code, kind)).toBe(expected);
  });
});

describe('jsonToCsv', () => {
  it('takes every key once, in the order met, and quotes what needs it', () => {
    expect(jsonToCsv('[{"a":1,"b":"x,y"},{"b":true,"c":null}]')).toBe('a,b,c\n1,"x,y",\n,true,');
    expect(jsonToCsv('{"n":"dice \\"hola\\"","l":[1,null,"z"]}')).toBe('n,l\n"dice ""hola""","1,,z"');
    // Array-index keys come first, ascending.
    expect(jsonToCsv('[{"b":1,"2":2,"1":3}]')).toBe('1,2,b\n3,2,1');
    expect(jsonToCsv('[[5,6],{"0":"x"}]')).toBe('0,1\n5,6\nx,');
    expect(jsonToCsv('[{"o":{"k":1}}]')).toBe('o\n"{""k"":1}"');
  });
  it('fails with its own texts and the parser message', () => {
    expect(() => jsonToCsv('[]')).toThrow('web.jsonEmpty');
    expect(() => jsonToCsv('[1,2]')).toThrow('web.noFields');
    expect(() => jsonToCsv('{x')).toThrow(SyntaxError);
  });
});

describe('csvToJson', () => {
  it('reads quoted fields and doubled quotes; every value is text', () => {
    expect(JSON.parse(csvToJson('a,b\r\n1,"x,y"\n\n2,"di ""hola"""\n3'))).toEqual([
      { a: '1', b: 'x,y' },
      { a: '2', b: 'di "hola"' },
      { a: '3', b: '' },
    ]);
    expect(csvToJson('a,b\n1,2')).toBe('[\n  {\n    "a": "1",\n    "b": "2"\n  }\n]');
    expect(csvToJson('solo,cabecera')).toBe('[]');
    expect(JSON.parse(csvToJson('k,k\n1,2'))).toEqual([{ k: '2' }]);
  });
  it.each([
    ['a,"b,c",d', ['a', 'b,c', 'd']],
    ['"x""y"', ['x"y']],
    [',', ['', '']],
  ])('parseCsvLine %j', (line, fields) => expect(parseCsvLine(line)).toEqual(fields));
});

describe('buildSitemapFromList', () => {
  const now = new Date(Date.UTC(2024, 2, 9, 23, 59, 59));
  it('keeps http(s) lines in any case, once each, escaped, with the UTC date', () => {
    const xml = buildSitemapFromList(' https://a.example/?x=1&y=2 \r\nftp://b/\nHTTP://C.example/\nhttps://a.example/?x=1&y=2\nsin esquema', now);
    expect(xml).toBe(
      [
        '<?xml version="1.0" encoding="UTF-8"?>',
        '<urlset xmlns="http://www.sitemaps.org/schemas/sitemap/0.9">',
        '  <url>', '    <loc>https://a.example/?x=1&amp;y=2</loc>', '    <lastmod>2024-03-09</lastmod>', '  </url>',
        '  <url>', '    <loc>HTTP://C.example/</loc>', '    <lastmod>2024-03-09</lastmod>', '  </url>',
        '</urlset>',
      ].join('\n'),
    );
    expect(buildSitemapFromList('ftp://x\n\n', now)).toBeNull();
  });
});
