import { useTranslation } from 'react-i18next';
import { invoke } from '../../bridge/bridge';
import { useConnectivity } from '../../bridge/useDownloads';

// Dictionary keys under app.banner: <name>Title and <name>Detail.
const BANNERS: Record<string, { variant: string; name: string }> = {
  offline: { variant: 'connectivity-banner--offline', name: 'offline' },
  captive_portal_suspected: { variant: 'connectivity-banner--offline', name: 'captive' },
  service_unavailable: { variant: 'connectivity-banner--service', name: 'service' },
  limited: { variant: '', name: 'limited' },
};

export function ConnectivityBanner() {
  const { t } = useTranslation();
  const conn = useConnectivity();
  const banner = BANNERS[conn.state];
  if (!banner) return null;
  return (
    <div className={`connectivity-banner ${banner.variant}`.trim()} role="status">
      <div className="connectivity-banner__text">
        <strong>{t(`app.banner.${banner.name}Title`)}</strong>
        <span className="connectivity-banner__detail muted">{t(`app.banner.${banner.name}Detail`)}</span>
      </div>
      <button type="button" className="btn btn-secondary" onClick={() => void invoke('recheck_connectivity').catch(() => {})}>
        {t('app.retry')}
      </button>
    </div>
  );
}
