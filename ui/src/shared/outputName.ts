const RESERVED = /[<>:"|?*]/g;

/** Splits "a.b.pdf" into ["a.b", ".pdf"]; no dot gives [name, ""]. */
function splitExtension(name: string): [string, string] {
  const dot = name.lastIndexOf('.');
  return dot < 0 ? [name, ''] : [name.slice(0, dot), name.slice(dot)];
}

/** Suggested output file name for an input, from a tool's default output ("merged.pdf", "split"). */
export function buildOutputName(inputName: string, defaultOutput: string): string {
  const base = inputName.replace(/\\/g, '/');
  const name = base.slice(base.lastIndexOf('/') + 1).trim() || 'output';
  const stem = (name.includes('.') ? splitExtension(name)[0] : name).replace(RESERVED, '_').trim() || 'output';
  const fallback = defaultOutput.trim();
  if (!fallback) return `${stem}.pdf`;
  if (!fallback.includes('.')) return `${stem}_${fallback}`;
  const [defBase, ext] = splitExtension(fallback);
  if (!defBase) return stem + ext;
  const lowStem = stem.toLowerCase();
  const lowBase = defBase.toLowerCase();
  if (lowStem === lowBase || lowStem.endsWith(`_${lowBase}`)) return stem + ext;
  return `${stem}_${defBase}${ext}`;
}

/** Appends the default output's extension to a chosen path that lacks it. */
export function ensureOutputExtension(path: string, defaultOutput: string): string {
  const dot = defaultOutput.lastIndexOf('.');
  if (!path || dot < 0) return path;
  const ext = defaultOutput.slice(dot).toLowerCase();
  if (ext === '.') return path;
  return path.toLowerCase().endsWith(ext) ? path : path + ext;
}

/** Last path segment of a path written with either separator. */
export function fileNameOf(path: string): string {
  return path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
}

/** The folder part of a path, or "" when it has no separator. */
export function folderOf(path: string): string {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return cut < 0 ? '' : path.slice(0, cut);
}
