import type { SelectedFile } from '../../bridge/commands';

/** Joins picked files into a list by path: a repeated path keeps its place and takes the new record. */
export function joinFiles(list: readonly SelectedFile[], picked: readonly SelectedFile[], limit?: number): SelectedFile[] {
  const out = [...list];
  for (const f of picked) {
    const at = out.findIndex((o) => o.path === f.path);
    if (at >= 0) out[at] = f;
    else out.push(f);
  }
  return limit === undefined ? out : out.slice(0, limit);
}

/** The list after a pick, by how many files the tool takes. */
export function pickInto(list: readonly SelectedFile[], picked: readonly SelectedFile[], maxFiles: number | undefined): SelectedFile[] {
  if (maxFiles === 1) return picked.length ? [picked[0]] : [...list];
  return joinFiles(list, picked, maxFiles === 2 ? 2 : undefined);
}

export function moveFile(list: readonly SelectedFile[], from: number, to: number): SelectedFile[] {
  if (to < 0 || to >= list.length || from === to) return [...list];
  const out = [...list];
  const [f] = out.splice(from, 1);
  out.splice(to, 0, f);
  return out;
}

export const totalSize = (list: readonly SelectedFile[]) => list.reduce((sum, f) => sum + (Number(f.size_bytes) || 0), 0);
