// Calendar dates as the date fields give them (YYYY-MM-DD), counted in whole
// calendar days. Milliseconds between two local midnights would be off by an
// hour across a summer-time change, and flooring that loses a day.

export interface CivilDate {
  year: number;
  month: number;
  day: number;
}

const isLeap = (y: number) => (y % 4 === 0 && y % 100 !== 0) || y % 400 === 0;
export const daysInMonth = (year: number, month: number) => [31, isLeap(year) ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31][month - 1];

/** A field's value as a date, or null when it is not one. */
export function parseDate(text: string): CivilDate | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text.trim());
  if (!m) return null;
  const [year, month, day] = [Number(m[1]), Number(m[2]), Number(m[3])];
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return null;
  return { year, month, day };
}

/** Days since 1970-01-01 of a proleptic Gregorian date (negative before it). */
export function dayNumber({ year, month, day }: CivilDate): number {
  const y = month <= 2 ? year - 1 : year;
  const era = Math.floor(y / 400);
  const yoe = y - era * 400;
  const doy = Math.floor((153 * (month + (month > 2 ? -3 : 9)) + 2) / 5) + day - 1;
  const doe = yoe * 365 + Math.floor(yoe / 4) - Math.floor(yoe / 100) + doy;
  return era * 146097 + doe - 719468;
}

const pad = (n: number, w = 2) => String(n).padStart(w, '0');
export const formatDate = ({ year, month, day }: CivilDate) => `${pad(year, 4)}-${pad(month)}-${pad(day)}`;

/** Today's local calendar date. */
export function today(now = new Date()): string {
  return formatDate({ year: now.getFullYear(), month: now.getMonth() + 1, day: now.getDate() });
}

const compare = (a: CivilDate, b: CivilDate) => dayNumber(a) - dayNumber(b);

/** The birthday in a year: 29 February is 1 March when that year has none. */
function birthdayIn(year: number, birth: CivilDate): CivilDate {
  if (birth.month === 2 && birth.day === 29 && !isLeap(year)) return { year, month: 3, day: 1 };
  return { year, month: birth.month, day: birth.day };
}

export interface Age {
  years: number;
  months: number;
  days: number;
  totalDays: number;
  /** 0 is Sunday. */
  weekday: number;
  nextBirthday: string;
  daysToBirthday: number;
}

export type AgeOutcome = { age: Age } | { error: 'invalidDate' | 'birthAfterRef' } | null;

/** The age on the reference date (today when empty); null without a birth date. */
export function ageBetween(birthText: string, referenceText: string, todayText: string = today()): AgeOutcome {
  if (birthText.trim() === '') return null;
  const birth = parseDate(birthText);
  const ref = parseDate(referenceText.trim() === '' ? todayText : referenceText);
  if (!birth || !ref) return { error: 'invalidDate' };
  if (compare(birth, ref) > 0) return { error: 'birthAfterRef' };

  let years = ref.year - birth.year;
  let months = ref.month - birth.month;
  let days = ref.day - birth.day;
  // Days borrow the month before the reference's month, and the one before
  // that while they stay negative (born on the 31st, reference on 1 March).
  let borrowYear = ref.year;
  let borrowMonth = ref.month;
  while (days < 0) {
    borrowMonth -= 1;
    if (borrowMonth === 0) {
      borrowMonth = 12;
      borrowYear -= 1;
    }
    months -= 1;
    days += daysInMonth(borrowYear, borrowMonth);
  }
  if (months < 0) {
    years -= 1;
    months += 12;
  }

  let next = birthdayIn(ref.year, birth);
  if (compare(next, ref) <= 0) next = birthdayIn(ref.year + 1, birth);
  const total = compare(ref, birth);
  return {
    age: {
      years,
      months,
      days,
      totalDays: total,
      weekday: (((dayNumber(birth) + 4) % 7) + 7) % 7,
      nextBirthday: formatDate(next),
      daysToBirthday: compare(next, ref),
    },
  };
}

export interface DateSpan {
  days: number;
  weeks: number;
  months: number;
}

/** Whole days between two dates in either order; null when one is missing or unreadable. */
export function dateDifference(startText: string, endText: string): DateSpan | null {
  const start = parseDate(startText);
  const end = parseDate(endText);
  if (!start || !end) return null;
  const days = Math.abs(compare(end, start));
  return { days, weeks: days / 7, months: days / 30.436875 };
}
