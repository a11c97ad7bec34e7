import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { bmi, loan, percentage, PERCENT_FORMS, PERCENT_MODES, vat, type PercentMode } from './calculators';
import { convertCurrency, CURRENCIES } from './currency';
import { ageBetween, dateDifference, today } from './dates';
import { DateField, NumberField, RunButton, SelectField, SwapButton, useNumberFormat, useNumberReader, type MicroToolProps } from './parts';
import { randomNumbers } from './randomNumbers';
import { convertUnit, unitDecimals, unitTable, UNIT_TABLES, type UnitCategory } from './units';

export function UnitConverter({ show, fail, clearError }: MicroToolProps) {
  const { t } = useTranslation();
  const fmt = useNumberFormat();
  const read = useNumberReader(fail);
  const [category, setCategory] = useState<UnitCategory>('length');
  const [value, setValue] = useState('1');
  const [from, setFrom] = useState('km');
  const [to, setTo] = useState('mi');
  const table = unitTable(category);
  const units = table.units.map((u) => [u.key, u.name] as const);
  const run = () => {
    clearError();
    const n = read([[t('micro.value'), value]]);
    if (!n) return show(null);
    const r = convertUnit(category, n[0], from, to);
    const name = table.units.find((u) => u.key === to)?.name ?? to;
    show(r === null ? null : { text: `${fmt(r, unitDecimals(category))} ${name}` });
  };
  return (
    <>
      <SelectField
        label={t('micro.category')}
        value={category}
        options={UNIT_TABLES.map((u) => [u.category, t(`micro.units.${u.category}`)] as const)}
        onChange={(c) => {
          const next = unitTable(c as UnitCategory);
          setCategory(next.category);
          setFrom(next.from);
          setTo(next.to);
        }}
      />
      <NumberField label={t('micro.value')} value={value} onChange={setValue} />
      <div className="micro-pair">
        <SelectField label={t('micro.from')} value={from} options={units} onChange={setFrom} />
        <SwapButton
          onSwap={() => {
            setFrom(to);
            setTo(from);
          }}
        />
        <SelectField label={t('micro.to')} value={to} options={units} onChange={setTo} />
      </div>
      <RunButton onRun={run} />
    </>
  );
}

export function PercentageCalculator({ show, fail, clearError }: MicroToolProps) {
  const { t } = useTranslation();
  const fmt = useNumberFormat();
  const read = useNumberReader(fail);
  const [mode, setMode] = useState<PercentMode>('percent_of');
  const [first, setFirst] = useState('15');
  const [second, setSecond] = useState('200');
  const form = PERCENT_FORMS[mode];
  const run = () => {
    clearError();
    const n = read([
      [t(form.first), first],
      [t(form.second), second],
    ]);
    if (!n) return show(null);
    const [x, y] = n;
    const r = percentage(mode, x, y);
    show(r === null ? null : { text: t(form.text, { a: fmt(x, 2), b: fmt(y, 2), r: fmt(r, 4) }) });
  };
  return (
    <>
      <SelectField label={t('micro.mode')} value={mode} options={PERCENT_MODES.map((m) => [m, t(`micro.pctModes.${m}`)] as const)} onChange={(m) => setMode(m as PercentMode)} />
      <NumberField label={t(form.first)} value={first} onChange={setFirst} />
      <NumberField label={t(form.second)} value={second} onChange={setSecond} />
      <RunButton onRun={run} />
    </>
  );
}

export function IvaCalculator({ show, fail, clearError }: MicroToolProps) {
  const { t } = useTranslation();
  const fmt = useNumberFormat();
  const read = useNumberReader(fail);
  const [mode, setMode] = useState<'add' | 'extract'>('add');
  const [rate, setRate] = useState('21');
  const [custom, setCustom] = useState('21');
  const [amount, setAmount] = useState('100');
  const run = () => {
    clearError();
    const n = read([...(rate === 'custom' ? [[t('micro.customRate'), custom] as const] : []), [t('micro.amount'), amount]]);
    if (!n) return show(null);
    const r = vat(mode, n.at(-1)!, rate === 'custom' ? n[0] : Number(rate));
    const figures: [string, string][] = [
      [t('micro.base'), fmt(r.base, 4)],
      [t('micro.tax'), fmt(r.tax, 4)],
      [t('micro.total'), fmt(r.total, 4)],
    ];
    const any = r.base > 0 || r.tax > 0 || r.total > 0;
    show({ text: figures.map(([label, v]) => `${label}: ${v}`).join(' · '), stats: any ? figures : undefined });
  };
  return (
    <>
      <SelectField
        label={t('micro.mode')}
        value={mode}
        options={[
          ['add', t('micro.ivaAdd')],
          ['extract', t('micro.ivaExtract')],
        ]}
        onChange={(m) => setMode(m as 'add' | 'extract')}
      />
      <SelectField
        label={t('micro.ivaRate')}
        value={rate}
        options={[
          ['21', '21%'],
          ['10', '10%'],
          ['4', '4%'],
          ['custom', t('micro.custom')],
        ]}
        onChange={setRate}
      />
      {rate === 'custom' && <NumberField label={t('micro.customRate')} value={custom} onChange={setCustom} />}
      <NumberField label={t('micro.amount')} value={amount} onChange={setAmount} />
      <RunButton onRun={run} />
    </>
  );
}

export function CurrencyConverter({ show, fail, clearError }: MicroToolProps) {
  const { t } = useTranslation();
  const fmt = useNumberFormat();
  const read = useNumberReader(fail);
  const [amount, setAmount] = useState('100');
  const [from, setFrom] = useState('EUR');
  const [to, setTo] = useState('USD');
  const [loading, setLoading] = useState(false);
  // A reply that comes after the page is gone is dropped.
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);
  const currencies = CURRENCIES.map(([code, name]) => [code, `${code} — ${name}`] as const);
  const run = async () => {
    clearError();
    const n = read([[t('micro.amount'), amount]]);
    if (!n) return show(null);
    setLoading(true);
    const outcome = await convertCurrency(n[0], from, to);
    if (!alive.current) return;
    setLoading(false);
    if ('error' in outcome) {
      show(null);
      return fail(outcome.error, 'code' in outcome ? { code: outcome.code } : undefined);
    }
    const { result, rate, date } = outcome.conversion;
    show({ text: `${fmt(result, 4)} ${to}`, lines: [t('micro.rateInfo', { rate: fmt(rate, 6), date: date || '—' })] });
  };
  return (
    <>
      <NumberField label={t('micro.amount')} value={amount} onChange={setAmount} />
      <div className="micro-pair">
        <SelectField label={t('micro.from')} value={from} options={currencies} onChange={setFrom} />
        <SwapButton
          onSwap={() => {
            setFrom(to);
            setTo(from);
          }}
        />
        <SelectField label={t('micro.to')} value={to} options={currencies} onChange={setTo} />
      </div>
      <RunButton onRun={() => void run()} busy={loading} />
    </>
  );
}

export function AgeCalculator({ show, fail, clearError }: MicroToolProps) {
  const { t } = useTranslation();
  const fmt = useNumberFormat();
  const [birth, setBirth] = useState('');
  const [reference, setReference] = useState(today);
  const run = () => {
    clearError();
    const outcome = ageBetween(birth, reference);
    if (outcome === null) return show(null);
    if ('error' in outcome) {
      show(null);
      return fail(outcome.error);
    }
    const a = outcome.age;
    const n = (v: number) => fmt(v, 0);
    show({
      text: t('micro.ageSummary', { years: n(a.years), months: n(a.months), days: n(a.days), total: n(a.totalDays) }),
      stats:
        a.totalDays > 0 || a.years > 0
          ? [
              [t('micro.years'), n(a.years)],
              [t('micro.months'), n(a.months)],
              [t('micro.days'), n(a.days)],
              [t('micro.totalDays'), n(a.totalDays)],
            ]
          : undefined,
      lines: [t('micro.bornOn', { day: t(`micro.weekdays.${a.weekday}`) }), t('micro.nextBirthday', { days: n(a.daysToBirthday), date: a.nextBirthday })],
    });
  };
  return (
    <>
      <DateField label={t('micro.birthDate')} value={birth} onChange={setBirth} />
      <DateField label={t('micro.refDate')} value={reference} onChange={setReference} />
      <RunButton onRun={run} />
    </>
  );
}

export function BmiCalculator({ show, fail, clearError }: MicroToolProps) {
  const { t } = useTranslation();
  const fmt = useNumberFormat();
  const read = useNumberReader(fail);
  const [weight, setWeight] = useState('70');
  const [height, setHeight] = useState('170');
  const run = () => {
    clearError();
    const n = read([
      [t('micro.weightKg'), weight],
      [t('micro.heightCm'), height],
    ]);
    const r = n && bmi(n[0], n[1]);
    if (!r) return show(null);
    const text = `${fmt(r.value, 2)} — ${t(`micro.bmi.${r.label}`)}`;
    show({ text, stats: [[t('micro.bmiLabel'), text]] });
  };
  return (
    <>
      <NumberField label={t('micro.weightKg')} value={weight} onChange={setWeight} />
      <NumberField label={t('micro.heightCm')} value={height} onChange={setHeight} />
      <RunButton onRun={run} />
    </>
  );
}

export function LoanCalculator({ show, fail, clearError }: MicroToolProps) {
  const { t } = useTranslation();
  const fmt = useNumberFormat();
  const read = useNumberReader(fail);
  const [principal, setPrincipal] = useState('10000');
  const [rate, setRate] = useState('8');
  const [years, setYears] = useState('5');
  const run = () => {
    clearError();
    const n = read([
      [t('micro.principal'), principal],
      [t('micro.annualRate'), rate],
      [t('micro.years'), years],
    ]);
    if (!n) return show(null);
    const r = loan(n[0], n[1], n[2]);
    const figures: [string, string][] = [
      [t('micro.monthly'), fmt(r.monthly, 2)],
      [t('micro.total'), fmt(r.total, 2)],
      [t('micro.interest'), fmt(r.interest, 2)],
    ];
    show({ text: figures.map(([label, v]) => `${label}: ${v}`).join(' · '), stats: figures });
  };
  return (
    <>
      <NumberField label={t('micro.principal')} value={principal} onChange={setPrincipal} />
      <NumberField label={t('micro.annualRate')} value={rate} onChange={setRate} />
      <NumberField label={t('micro.years')} value={years} onChange={setYears} />
      <RunButton onRun={run} />
    </>
  );
}

export function DateDifferenceCalculator({ show, clearError }: MicroToolProps) {
  const { t } = useTranslation();
  const fmt = useNumberFormat();
  const [start, setStart] = useState(today);
  const [end, setEnd] = useState(today);
  const run = () => {
    clearError();
    const span = dateDifference(start, end);
    if (!span) return show(null);
    const [days, weeks, months] = [fmt(span.days, 0), fmt(span.weeks, 2), fmt(span.months, 2)];
    show({
      text: t('micro.dateDiffSummary', { days, weeks, months }),
      stats: [
        [t('micro.days'), days],
        [t('micro.weeks'), weeks],
        [t('micro.months'), months],
      ],
    });
  };
  return (
    <>
      <DateField label={t('micro.startDate')} value={start} onChange={setStart} />
      <DateField label={t('micro.endDate')} value={end} onChange={setEnd} />
      <RunButton onRun={run} />
    </>
  );
}

export function RandomNumberGenerator({ show, fail, clearError }: MicroToolProps) {
  const { t } = useTranslation();
  const read = useNumberReader(fail);
  const [min, setMin] = useState('1');
  const [max, setMax] = useState('100');
  const [count, setCount] = useState('5');
  const [unique, setUnique] = useState(true);
  const run = () => {
    clearError();
    const n = read([
      [t('micro.min'), min],
      [t('micro.max'), max],
      [t('micro.count'), count],
    ]);
    if (!n) return show(null);
    const outcome = randomNumbers({ min: n[0], max: n[1], count: n[2], unique });
    if ('error' in outcome) {
      show(null);
      return fail(outcome.error);
    }
    const text = outcome.numbers.join(', ');
    show({ text, numbers: text });
  };
  return (
    <>
      <NumberField label={t('micro.min')} value={min} onChange={setMin} />
      <NumberField label={t('micro.max')} value={max} onChange={setMax} />
      <NumberField label={t('micro.count')} value={count} onChange={setCount} />
      <label className="checkbox-row">
        <input type="checkbox" checked={unique} onChange={(e) => setUnique(e.target.checked)} />
        {t('micro.unique')}
      </label>
      <RunButton onRun={run} />
    </>
  );
}
