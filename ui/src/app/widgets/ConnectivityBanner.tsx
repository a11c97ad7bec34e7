import { invoke } from '../../bridge/bridge';
import { useConnectivity } from '../../bridge/useDownloads';

const BANNERS: Record<string, { variant: string; title: string; detail: string }> = {
  offline: {
    variant: 'connectivity-banner--offline',
    title: 'Sin conexión a internet',
    detail: 'Las herramientas locales continúan disponibles. La IA y las descargas quedan limitadas por ahora.',
  },
  captive_portal_suspected: {
    variant: 'connectivity-banner--offline',
    title: 'Posible portal cautivo',
    detail: 'Algunas descargas o funciones online pueden tardar más de lo normal.',
  },
  service_unavailable: {
    variant: 'connectivity-banner--service',
    title: 'Servidor Lumanto no disponible',
    detail: 'Internet disponible, pero Lumanto Server no responde. Puedes continuar usando las herramientas locales.',
  },
  limited: {
    variant: '',
    title: 'Conexión inestable',
    detail: 'Algunas descargas o funciones online pueden tardar más de lo normal.',
  },
};

export function ConnectivityBanner() {
  const conn = useConnectivity();
  const banner = BANNERS[conn.state];
  if (!banner) return null;
  return (
    <div className={`connectivity-banner ${banner.variant}`.trim()} role="status">
      <div className="connectivity-banner__text">
        <strong>{banner.title}</strong>
        <span className="connectivity-banner__detail muted">{banner.detail}</span>
      </div>
      <button type="button" className="btn btn-secondary" onClick={() => void invoke('recheck_connectivity').catch(() => {})}>
        Reintentar
      </button>
    </div>
  );
}
