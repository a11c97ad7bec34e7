export type UnitCategory = 'length' | 'mass' | 'volume' | 'temperature' | 'speed' | 'data';

export interface Unit {
  key: string;
  name: string;
  /** To the category's base unit; temperatures have none. */
  factor: number;
}

export interface UnitTable {
  category: UnitCategory;
  units: Unit[];
  from: string;
  to: string;
}

const u = (key: string, factor: number, name = key): Unit => ({ key, name, factor });

export const UNIT_TABLES: readonly UnitTable[] = [
  {
    category: 'length',
    units: [u('km', 1000), u('m', 1), u('cm', 0.01), u('mm', 0.001), u('mi', 1609.344), u('yd', 0.9144), u('ft', 0.3048), u('in', 0.0254)],
    from: 'km',
    to: 'mi',
  },
  { category: 'mass', units: [u('kg', 1), u('g', 0.001), u('lb', 0.45359237), u('oz', 0.028349523125), u('t', 1000)], from: 'kg', to: 'lb' },
  {
    category: 'volume',
    units: [u('l', 1, 'L'), u('ml', 0.001, 'mL'), u('gal', 3.785411784), u('cup', 0.2365882365), u('floz', 0.0295735295625, 'fl oz')],
    from: 'l',
    to: 'gal',
  },
  { category: 'temperature', units: [u('c', Number.NaN, '°C'), u('f', Number.NaN, '°F'), u('k', Number.NaN, 'K')], from: 'c', to: 'f' },
  // The knot as 0.514444 m/s, not 1852/3600.
  { category: 'speed', units: [u('m/s', 1), u('km/h', 1 / 3.6), u('mph', 0.44704), u('knot', 0.514444, 'kn')], from: 'km/h', to: 'mph' },
  { category: 'data', units: [u('B', 1), u('KB', 1024), u('MB', 1024 ** 2), u('GB', 1024 ** 3), u('TB', 1024 ** 4)], from: 'MB', to: 'GB' },
];

export const unitTable = (category: UnitCategory): UnitTable => UNIT_TABLES.find((t) => t.category === category)!;

const TO_CELSIUS: Partial<Record<string, (v: number) => number>> = { c: (v) => v, f: (v) => ((v - 32) * 5) / 9, k: (v) => v - 273.15 };
const FROM_CELSIUS: Partial<Record<string, (c: number) => number>> = { c: (c) => c, f: (c) => (c * 9) / 5 + 32, k: (c) => c + 273.15 };

/** The value in the other unit, or null when the value is not a number or a unit is unknown. */
export function convertUnit(category: UnitCategory, value: number, from: string, to: string): number | null {
  if (Number.isNaN(value)) return null;
  if (category === 'temperature') {
    const there = TO_CELSIUS[from];
    const back = FROM_CELSIUS[to];
    return there && back ? back(there(value)) : null;
  }
  const units = unitTable(category).units;
  const a = units.find((x) => x.key === from);
  const b = units.find((x) => x.key === to);
  return a && b ? (value * a.factor) / b.factor : null;
}

/** Decimals shown: 4 for temperatures, 6 otherwise. */
export const unitDecimals = (category: UnitCategory) => (category === 'temperature' ? 4 : 6);
