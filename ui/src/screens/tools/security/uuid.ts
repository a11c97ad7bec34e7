import { numberOrNaN } from '../../../shared/numberInput';

/** The count field as typed in the interface language: whole numbers, 1 when empty, zero or unreadable, within 1..20. */
export function uuidCount(field: string, language: string): number {
  const n = Math.floor(numberOrNaN(field, language));
  return Math.min(20, Math.max(1, !n ? 1 : n));
}

/** Random UUID v4 texts from the web view (lower case, with hyphens). */
export function generateUuids(count: number): string[] {
  return Array.from({ length: count }, () => crypto.randomUUID());
}
