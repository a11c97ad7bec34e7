import { createRoot } from 'react-dom/client';
import './i18n';
import './styles/app.css';
import { InterfaceRoot } from './app/InterfaceRoot';
import { startMotionRest } from './app/restMotion';

startMotionRest();
createRoot(document.getElementById('root')!).render(<InterfaceRoot />);
