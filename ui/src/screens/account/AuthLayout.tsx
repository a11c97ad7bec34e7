import { Check, FileText, Image, Music, Sparkles } from 'lucide-react';
import type { ReactNode } from 'react';
import { openOutside } from '../../shared/openOutside';
import { PRIVACY_URL, TERMS_URL } from './legal';

export function OutsideLink({ href, children }: { href: string; children: ReactNode }) {
  return (
    <a href={href} target="_blank" rel="noopener noreferrer" onClick={(e) => { e.preventDefault(); void openOutside(href); }}>
      {children}
    </a>
  );
}

export function AuthLayout({ title, subtitle, children, footer }: { title: string; subtitle: string; children: ReactNode; footer: ReactNode }) {
  return (
    <div className="auth-shell">
      <div className="auth-shell__bg" aria-hidden="true" />
      <div className="auth-shell__frame">
        <section className="auth-visual">
          <div className="auth-visual__glow" aria-hidden="true" />
          <div className="auth-visual__glow auth-visual__glow--2" aria-hidden="true" />
          <div className="auth-visual__brand row">
            <img className="auth-visual__logo" src="/brand/lumanto-logo.png" width={40} height={40} alt="" />
            <span><strong>Lumanto</strong> <span className="muted">Desktop</span></span>
          </div>
          <div className="auth-visual__eyebrow">Lumanto Desktop</div>
          <h2 className="auth-visual__headline">
            Una suite completa
            <br />
            para <span className="auth-visual__accent">trabajar mejor</span>
          </h2>
          <p className="auth-visual__lead">PDF, imágenes, video, audio, productividad e inteligencia artificial en una sola aplicación.</p>
          <ul className="auth-bullets">
            <li><Check size={16} aria-hidden="true" />Procesamiento local</li>
            <li><Check size={16} aria-hidden="true" />Actualizaciones verificadas</li>
          </ul>
          <div className="auth-illustration" aria-hidden="true">
            <div className="auth-illust-card auth-illust-card--pdf">
              <FileText size={18} />
              <span>PDF</span>
              <span className="auth-illust-progress"><i /></span>
            </div>
            <div className="auth-illust-card auth-illust-card--img">
              <Image size={18} />
              <span>IMG</span>
            </div>
            <div className="auth-illust-card auth-illust-card--ai">
              <Sparkles size={18} />
              <span>IA</span>
            </div>
            <div className="auth-illust-card auth-illust-card--audio">
              <Music size={18} />
              <span className="auth-illust-bars"><i /><i /><i /><i /><i /></span>
            </div>
          </div>
        </section>
        <section className="auth-form-panel">
          <div className="auth-form-panel__brand" hidden>
            <img src="/brand/lumanto-logo.png" width={32} height={32} alt="" />
            Lumanto Desktop
          </div>
          <div className="auth-form-stack">
            <header className="auth-header">
              <h1>{title}</h1>
              <p className="muted">{subtitle}</p>
            </header>
            {children}
            <div className="auth-footer-links">{footer}</div>
          </div>
          <footer className="auth-meta-footer" aria-label="Información legal">
            <OutsideLink href={PRIVACY_URL}>Privacidad</OutsideLink>
            <span>·</span>
            <OutsideLink href={TERMS_URL}>Términos</OutsideLink>
            <span>·</span>
            <span>Versión 1.0.0</span>
          </footer>
        </section>
      </div>
    </div>
  );
}
