/** The count field as typed: whole numbers, 1 when empty or zero, within 1..20. */
export function uuidCount(field: string): number {
  const n = Math.floor(Number(field));
  return Math.min(20, Math.max(1, !n ? 1 : n));
}

/** Random UUID v4 texts from the web view (lower case, with hyphens). */
export function generateUuids(count: number): string[] {
  return Array.from({ length: count }, () => crypto.randomUUID());
}
