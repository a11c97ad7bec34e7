import { ToolIcon } from '../../catalog/icons';

export function ModuleIllustration({ icon }: { icon: string }) {
  return (
    <div className="module-illustration" aria-hidden="true">
      <div className="module-illust">
        <div className="module-illust__window">
          <span className="module-illust__dot module-illust__dot--red" />
          <span className="module-illust__dot module-illust__dot--amber" />
          <span className="module-illust__dot module-illust__dot--green" />
        </div>
        <div className="module-illust__glow" />
        <div className="module-illust__orbit" />
        <div className="module-illust__orbit module-illust__orbit--slow" />
        <div className="module-illust__icon">
          <ToolIcon name={icon} size={40} strokeWidth={1.6} />
        </div>
      </div>
    </div>
  );
}
