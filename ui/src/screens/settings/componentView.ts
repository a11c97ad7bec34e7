const KINDS: Record<string, string> = {
  not_installed: 'missing', checking: 'missing', download_pending: 'missing', downloading: 'downloading',
  verifying: 'downloading', installing: 'downloading', installed: 'ready', update_available: 'update',
  repair_required: 'attention', unsupported: 'missing', license_restricted: 'restricted', failed: 'attention',
};

export const badgeKind = (status: string) => KINDS[status] ?? 'missing';

export function componentSize(bytes: number | null | undefined): string {
  if (!bytes) return '—';
  if (bytes < 1024 * 1024) return `${Math.round(bytes / 1024)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

export const WORKING_STATUSES = ['downloading', 'verifying', 'installing'];
/** Progress phases after which no further event arrives for that install. */
export const FINAL_PHASES = ['cancelled', 'failed', 'completed'];

/** The first four tools that use a component, by their titles, and "…" when there are more. */
export function usedByText(slugs: readonly string[], title: (slug: string) => string): string {
  return `${slugs.slice(0, 4).map(title).join(', ')}${slugs.length > 4 ? '…' : ''}`;
}
