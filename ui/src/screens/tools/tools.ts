// Text, security and everyday tools that run in the interface (OCR goes to the
// host). None has its screen in this build yet.
import { toolsOf } from '../../catalog/define';
import type { ToolEntry } from '../../catalog/types';

const text = toolsOf('texto');
const security = toolsOf('seguridad');
const micro = toolsOf('micro-utilidades');

export const tools: readonly ToolEntry[] = [
  text('word-counter', 'text.tools.wordCounter', 'hash'),
  text('paraphrase-text', 'text.tools.paraphrase', 'languages'),
  text('title-generator', 'text.tools.titles', 'type'),
  text('grammar-checker', 'text.tools.grammar', 'pencil'),
  text('case-converter', 'text.tools.case', 'type'),
  text('ocr-to-text', 'text.tools.ocr', 'scanText', { components: ['tesseract'] }),

  security('password-generator', 'security.tools.passwordGenerator', 'lock'),
  security('password-strength', 'security.tools.passwordStrength', 'shield'),
  security('hash-generator', 'security.tools.hashGenerator', 'hash'),
  security('qr-generator', 'security.tools.qrGenerator', 'scanText'),
  security('qr-reader', 'security.tools.qrReader', 'scanner'),
  security('uuid-generator', 'security.tools.uuidGenerator', 'code'),

  micro('unit-converter', 'micro.tools.unitConverter', 'gitCompare'),
  micro('percentage-calculator', 'micro.tools.percentageCalculator', 'calculator'),
  micro('iva-calculator', 'micro.tools.ivaCalculator', 'calculator'),
  micro('currency-converter', 'micro.tools.currencyConverter', 'globe'),
  micro('age-calculator', 'micro.tools.ageCalculator', 'hash'),
  micro('bmi-calculator', 'micro.tools.bmiCalculator', 'maximize'),
  micro('loan-calculator', 'micro.tools.loanCalculator', 'briefcase'),
  micro('date-difference-calculator', 'micro.tools.dateDifference', 'listOrdered'),
  micro('random-number-generator', 'micro.tools.randomNumber', 'wrench'),
];
