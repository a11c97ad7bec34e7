import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { holdSubscription, invoke, listenIfHosted } from '../../bridge/bridge';
import type { ComponentInfo } from '../../bridge/commands';
import { missingFrom } from './componentReady';

export interface ComponentRequirement {
  required: string[];
  missing: string[];
  ready: boolean;
  loading: boolean;
  askFor: string | null;
  setAskFor: (id: string | null) => void;
  ensureReady: () => Promise<boolean>;
  afterInstall: () => Promise<boolean>;
}

async function loadList(): Promise<ComponentInfo[]> {
  try {
    return (await invoke('list_components')) ?? [];
  } catch {
    return [];
  }
}

/**
 * Whether the outside programs a tool needs are ready, and which one to ask the
 * user to install. `needs` are the tool's components as its catalogue entry
 * names them, in the order to ask for them.
 */
export function useComponentRequirement(needs: readonly string[], autoPrompt = true): ComponentRequirement {
  // Keyed on the ids, so that a caller's fresh array of the same ids neither
  // reloads the list nor prompts again.
  const key = needs.join('\n');
  const required = useMemo(() => (key ? key.split('\n') : []), [key]);
  const [list, setList] = useState<ComponentInfo[]>([]);
  const [loading, setLoading] = useState(required.length > 0);
  const [askFor, setAskFor] = useState<string | null>(null);
  const prompted = useRef(false);
  const alive = useRef(true);

  const refresh = useCallback(async () => {
    setLoading(true);
    const l = await loadList();
    if (alive.current) {
      setList(l);
      setLoading(false);
    }
    return l;
  }, []);

  useEffect(() => {
    alive.current = true;
    prompted.current = false;
    setAskFor(null);
    if (required.length === 0) {
      setLoading(false);
      return () => {
        alive.current = false;
      };
    }
    void refresh();
    const un = holdSubscription(listenIfHosted('lumanto://component-status', () => void refresh()));
    return () => {
      alive.current = false;
      un();
    };
  }, [required, refresh]);

  const missing = useMemo(() => missingFrom(required, list), [required, list]);
  const ready = required.length === 0 || missing.length === 0;

  useEffect(() => {
    if (!autoPrompt || loading || ready || prompted.current) return;
    prompted.current = true;
    setAskFor(missing[0] ?? null);
  }, [autoPrompt, loading, ready, missing]);

  const ensureReady = useCallback(async () => {
    if (required.length === 0) return true;
    const now = missingFrom(required, await refresh());
    if (now.length > 0) {
      setAskFor(now[0]);
      return false;
    }
    setAskFor(null);
    return true;
  }, [required, refresh]);

  return { required, missing, ready, loading, askFor, setAskFor, ensureReady, afterInstall: ensureReady };
}
