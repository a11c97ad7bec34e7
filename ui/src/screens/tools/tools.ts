// Text, security and everyday tools that run in the interface; only ocr-to-text
// calls the host. One page per family, chosen by slug.
import { lazy } from 'react';
import { toolsOf } from '../../catalog/define';
import type { ToolEntry, ToolScreen } from '../../catalog/types';

const TextToolPage: ToolScreen = lazy(() => import('./TextToolPage').then((m) => ({ default: m.TextToolPage })));
const SecurityToolPage: ToolScreen = lazy(() => import('./SecurityToolPage').then((m) => ({ default: m.SecurityToolPage })));
const MicroToolPage: ToolScreen = lazy(() => import('./MicroToolPage').then((m) => ({ default: m.MicroToolPage })));

const text = toolsOf('texto');
const security = toolsOf('seguridad');
const micro = toolsOf('micro-utilidades');
const onText = { screen: TextToolPage };
const onSecurity = { screen: SecurityToolPage };
const onMicro = { screen: MicroToolPage };

export const tools: readonly ToolEntry[] = [
  text('word-counter', 'text.tools.wordCounter', 'hash', onText),
  text('paraphrase-text', 'text.tools.paraphrase', 'languages', onText),
  text('title-generator', 'text.tools.titles', 'type', onText),
  text('grammar-checker', 'text.tools.grammar', 'pencil', onText),
  text('case-converter', 'text.tools.case', 'type', onText),
  text('ocr-to-text', 'text.tools.ocr', 'scanText', { components: ['tesseract'], ...onText }),

  security('password-generator', 'security.tools.passwordGenerator', 'lock', onSecurity),
  security('password-strength', 'security.tools.passwordStrength', 'shield', onSecurity),
  security('hash-generator', 'security.tools.hashGenerator', 'hash', onSecurity),
  security('qr-generator', 'security.tools.qrGenerator', 'scanText', onSecurity),
  security('qr-reader', 'security.tools.qrReader', 'scanner', onSecurity),
  security('uuid-generator', 'security.tools.uuidGenerator', 'code', onSecurity),

  micro('unit-converter', 'micro.tools.unitConverter', 'gitCompare', onMicro),
  micro('percentage-calculator', 'micro.tools.percentageCalculator', 'calculator', onMicro),
  micro('iva-calculator', 'micro.tools.ivaCalculator', 'calculator', onMicro),
  micro('currency-converter', 'micro.tools.currencyConverter', 'globe', onMicro),
  micro('age-calculator', 'micro.tools.ageCalculator', 'hash', onMicro),
  micro('bmi-calculator', 'micro.tools.bmiCalculator', 'maximize', onMicro),
  micro('loan-calculator', 'micro.tools.loanCalculator', 'briefcase', onMicro),
  micro('date-difference-calculator', 'micro.tools.dateDifference', 'listOrdered', onMicro),
  micro('random-number-generator', 'micro.tools.randomNumber', 'wrench', onMicro),
];
