import { ComponentBlockedNotice } from './ComponentBlockedNotice';
import { ComponentRequiredDialog } from './ComponentRequiredDialog';
import type { ComponentRequirement } from './useComponentRequirement';

/** The install dialog and the blocked notice of a page whose tool needs outside programs. */
export function ComponentGate({ components, toolName }: { components: ComponentRequirement; toolName: string }) {
  return (
    <>
      {components.askFor && (
        <ComponentRequiredDialog
          componentId={components.askFor}
          toolName={toolName}
          onInstalled={() => void components.afterInstall()}
          onDismiss={() => components.setAskFor(null)}
        />
      )}
      {!components.loading && !components.ready && (
        <ComponentBlockedNotice missing={components.missing} onInstall={() => components.setAskFor(components.missing[0] ?? null)} />
      )}
    </>
  );
}
