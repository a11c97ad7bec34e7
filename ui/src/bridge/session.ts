import { useSyncExternalStore } from 'react';

// The signed-in address, kept in memory from a successful sign-in until sign-out.
let email: string | null = null;
const listeners = new Set<() => void>();

export const session = {
  email: () => email,
  signedIn(address: string) {
    email = address;
    listeners.forEach((l) => l());
  },
  signedOut() {
    email = null;
    listeners.forEach((l) => l());
  },
  subscribe(cb: () => void) {
    listeners.add(cb);
    return () => listeners.delete(cb);
  },
};

export const useSessionEmail = () => useSyncExternalStore(session.subscribe, session.email);
