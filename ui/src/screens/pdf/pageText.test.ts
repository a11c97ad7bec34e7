import { describe, expect, it } from 'vitest';
import {
  formatPageOrder,
  formatPageSelection,
  formatPageTurns,
  isAllSelection,
  parsePageOrder,
  parsePageSelection,
  parsePageTurns,
} from './pageText';

describe('page selection', () => {
  it.each<[string, number, number[]]>([
    ['', 3, [1, 2, 3]],
    ['  ALL ', 3, [1, 2, 3]],
    ['1-3,5', 6, [1, 2, 3, 5]],
    ['5-2', 6, [2, 3, 4, 5]],
    ['2 - 4', 6, [2, 3, 4]],
    [' 4 , 2,2, 4 ', 6, [2, 4]],
    ['0,7,3-9', 5, [3, 4, 5]],
    ['1-999999999', 4, [1, 2, 3, 4]],
    ['x,2a,-1,1-,,3.0,1-2-3', 5, []],
    ['9-12', 5, []],
  ])('%j on %i pages → %j', (text, count, pages) => {
    expect(parsePageSelection(text, count)).toEqual(pages);
  });

  it.each<[number[], string]>([
    [[1, 2, 3, 5], '1-3,5'],
    [[5, 3, 1, 2, 3], '1-3,5'],
    [[4], '4'],
    [[7, 8], '7-8'],
    [[1, 3, 5], '1,3,5'],
    [[], ''],
  ])('%j is written %j', (pages, text) => {
    expect(formatPageSelection(pages)).toBe(text);
  });

  it('reads back what it writes', () => {
    const pages = [2, 3, 4, 9, 11, 12];
    expect(parsePageSelection(formatPageSelection(new Set(pages)), 12)).toEqual(pages);
  });

  it.each<[string, boolean]>([
    ['', true],
    ['   ', true],
    ['All', true],
    [' all ', true],
    ['1', false],
    ['all,1', false],
  ])('isAllSelection(%j) is %s', (text, all) => {
    expect(isAllSelection(text)).toBe(all);
  });
});

describe('page order', () => {
  it.each<[string, number, number[]]>([
    ['3,1,2', 3, [3, 1, 2]],
    [' 2 , 1 ', 2, [2, 1]],
    ['3,3,1', 3, [1, 2, 3]],
    ['3,1', 3, [1, 2, 3]],
    ['all', 3, [1, 2, 3]],
    ['', 2, [1, 2]],
    ['2,1,4', 3, [1, 2, 3]],
    // Dropped entries do not spoil a permutation named by the rest.
    ['2,x,1,2,0', 2, [2, 1]],
    ['2.0,1', 2, [1, 2]],
  ])('%j on %i pages → %j', (text, count, order) => {
    expect(parsePageOrder(text, count)).toEqual(order);
  });

  it('is written with commas and no spaces', () => {
    expect(formatPageOrder([3, 1, 2])).toBe('3,1,2');
  });
});

describe('page turns', () => {
  it.each<[string, number, [number, number][]]>([
    ['2:90,5:180', 5, [[2, 90], [5, 180]]],
    [' 3 : 270 , 1:90 ', 3, [[3, 270], [1, 90]]],
    ['2:45,x:90,9:180', 3, []],
    ['', 3, []],
    ['all', 3, []],
    ['1,2,3', 3, []],
    ['1:0,2:360,3:-90', 3, []],
    ['1:90:1,2:180', 3, [[2, 180]]],
  ])('%j on %i pages → %j', (text, count, turns) => {
    expect([...parsePageTurns(text, count)]).toEqual(turns);
  });

  it.each<[[number, number][], string]>([
    [[[5, 180], [2, 90]], '2:90,5:180'],
    [[[1, 0], [3, 270]], '3:270'],
    [[[4, 450]], '4:90'],
    [[], ''],
  ])('%j is written %j', (turns, text) => {
    expect(formatPageTurns(new Map(turns))).toBe(text);
  });
});
