import { createRoot } from 'react-dom/client';
import { host } from './bridge/host';
import './styles/app.css';

function Entry() {
  const label = host()?.label;
  return <p>{label ? `Ventana: ${label}` : 'Fuera del programa'}</p>;
}

createRoot(document.getElementById('root')!).render(<Entry />);
