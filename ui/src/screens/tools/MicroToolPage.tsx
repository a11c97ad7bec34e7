import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { ToolScreenProps } from '../../catalog/types';
import { ResultPanel } from '../../shared/ResultPanel';
import { ToolPageHeader } from '../../shared/ToolPageHeader';
import {
  AgeCalculator,
  BmiCalculator,
  CurrencyConverter,
  DateDifferenceCalculator,
  IvaCalculator,
  LoanCalculator,
  PercentageCalculator,
  RandomNumberGenerator,
  UnitConverter,
} from './micro/forms';
import type { MicroOutcome, MicroToolProps } from './micro/parts';

const TOOLS: Record<string, (p: MicroToolProps) => React.JSX.Element> = {
  'unit-converter': UnitConverter,
  'percentage-calculator': PercentageCalculator,
  'iva-calculator': IvaCalculator,
  'currency-converter': CurrencyConverter,
  'age-calculator': AgeCalculator,
  'bmi-calculator': BmiCalculator,
  'loan-calculator': LoanCalculator,
  'date-difference-calculator': DateDifferenceCalculator,
  'random-number-generator': RandomNumberGenerator,
};

/** The nine converters and calculators; only the currency converter goes online. */
export function MicroToolPage({ tool }: ToolScreenProps) {
  const { t } = useTranslation();
  return (
    <div className="stack micro-tool-page">
      <ToolPageHeader backTo="/micro" backLabel={t('micro.backToHub')} title={t(tool.nameKey)} lead={t(tool.descriptionKey)} />
      {/* Keyed by slug: opening another tool starts from its own starting values. */}
      <MicroTool key={tool.slug} slug={tool.slug} />
    </div>
  );
}

function MicroTool({ slug }: { slug: string }) {
  const { t } = useTranslation();
  const [error, setError] = useState('');
  const [outcome, setOutcome] = useState<MicroOutcome | null>(null);
  const Tool = TOOLS[slug];
  return (
    <>
      {error && <div className="alert alert--error" role="alert">{error}</div>}
      <section className="panel stack micro-tool__panel">
        {Tool && (
          <Tool
            show={setOutcome}
            fail={(code, values) => setError(t(`micro.errors.${code}`, { defaultValue: code, ...values }))}
            clearError={() => setError('')}
          />
        )}
      </section>
      {outcome && (
        <section className="panel stack micro-tool__result">
          {outcome.stats && (
            <div className="micro-result-grid">
              {outcome.stats.map(([label, value]) => (
                <div key={label} className="micro-stat">
                  <span className="micro-stat__label">{label}</span>
                  <span className="micro-stat__value">{value}</span>
                </div>
              ))}
            </div>
          )}
          {outcome.lines?.map((line) => (
            <p key={line} className="micro-tool__line">{line}</p>
          ))}
          {outcome.numbers && <p className="micro-mono">{outcome.numbers}</p>}
          <ResultPanel label={t('micro.result')} text={outcome.text} copyLabel={t('micro.copy')} copiedLabel={t('micro.copied')} className="micro-result" />
        </section>
      )}
    </>
  );
}
