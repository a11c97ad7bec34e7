import { createContext, useContext } from 'react';

// False while a screen is kept mounted out of the page (a hub visited before):
// such a screen must not answer the window's keys or start its own work.
export const ScreenActiveContext = createContext(true);

export const useScreenActive = () => useContext(ScreenActiveContext);
