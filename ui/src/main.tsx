import { createRoot } from 'react-dom/client';
import './i18n';
import './styles/app.css';
import { InterfaceRoot } from './app/InterfaceRoot';

createRoot(document.getElementById('root')!).render(<InterfaceRoot />);
