import { useSyncExternalStore } from 'react';
import { downloadStore } from './downloadStore';

export const useDownloadSnapshot = () => useSyncExternalStore(downloadStore.subscribe, downloadStore.snapshot);
export const useConnectivity = () => useSyncExternalStore(downloadStore.subscribe, downloadStore.connectivity);
export const useDrawerOpen = () => useSyncExternalStore(downloadStore.subscribe, downloadStore.drawerOpen);
export const useDownloadJob = (id: string | null | undefined) =>
  useSyncExternalStore(downloadStore.subscribe, () => (id ? downloadStore.job(id) : undefined));
