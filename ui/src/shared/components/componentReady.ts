import type { ComponentInfo } from '../../bridge/commands';

const NOT_READY = ['downloading', 'verifying', 'installing', 'not_installed', 'license_restricted', 'failed', 'unsupported'];

/** Whether a component as list_components reports it can be run now. */
export function isComponentReady(info: ComponentInfo | undefined | null): boolean {
  if (!info) return false;
  if (NOT_READY.includes(info.status)) return false;
  return (
    info.status === 'installed' ||
    info.status === 'repair_required' ||
    !!info.executable_path ||
    ['system', 'user_provided', 'managed'].includes(info.source ?? '')
  );
}

/** The ids of `required` that are not ready in `list`, in the order of `required`. */
export function missingFrom(required: readonly string[], list: readonly ComponentInfo[]): string[] {
  return required.filter((id) => !isComponentReady(list.find((c) => c.id === id)));
}
