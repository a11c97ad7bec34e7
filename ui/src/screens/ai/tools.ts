// AI writing tools and the commerce toolkit: one form per writing tool, the chat, and the ten
// commerce generators on one form with the facts each asks for.
import { lazy } from 'react';
import { toolsOf } from '../../catalog/define';
import type { ToolEntry, ToolScreen } from '../../catalog/types';
import { choices, type AiField, type AiToolInputs } from './aiForms';
import type { CommerceInputs } from './commerce';

const AiToolPage: ToolScreen<AiToolInputs> = lazy(() => import('./AiToolPage').then((m) => ({ default: m.AiToolPage })));
const CommerceToolPage: ToolScreen<CommerceInputs> = lazy(() => import('./CommerceToolPage').then((m) => ({ default: m.CommerceToolPage })));

const ai = toolsOf('ia');
const commerce = toolsOf('ai-commerce-toolkit');
const form = (inputs: AiToolInputs) => ({ screen: AiToolPage, inputs });
const shop = (...fields: string[]) => ({ screen: CommerceToolPage, inputs: { fields } });

const TEXT: AiField = { kind: 'text', key: 'text', labelKey: 'aiTools.textLabel', placeholderKey: 'aiTools.textPlaceholder' };

export const tools: readonly ToolEntry[] = [
  ai('text-summarizer', 'aiTools.tools.summarizer', 'fileText', form({
    form: {
      fields: [TEXT, { kind: 'select', key: 'length', labelKey: 'aiTools.lengthLabel', choices: choices('length', ['short', 'medium', 'long']) }],
      initial: { text: '', length: 'medium' },
      required: ['text', 'aiTools.needText'],
    },
  })),
  ai('email-generator', 'aiTools.tools.email', 'type', form({
    form: {
      fields: [
        { kind: 'text', key: 'text', labelKey: 'aiTools.briefLabel', placeholderKey: 'aiTools.briefPlaceholder' },
        { kind: 'select', key: 'tone', labelKey: 'aiTools.toneLabel', choices: choices('tone', ['professional', 'friendly', 'sales', 'support']) },
        {
          kind: 'select',
          key: 'email_type',
          labelKey: 'aiTools.emailTypeLabel',
          choices: choices('emailType', ['general', 'followup', 'proposal', 'thankyou', 'complaint', 'apology', 'meeting', 'customer_service'], (v) =>
            v === 'customer_service' ? 'customerService' : v,
          ),
        },
        { kind: 'line', key: 'recipient', labelKey: 'aiTools.recipientLabel', placeholderKey: 'aiTools.recipientPlaceholder' },
        { kind: 'line', key: 'subject_hint', labelKey: 'aiTools.subjectHintLabel', placeholderKey: 'aiTools.subjectHintPlaceholder' },
      ],
      initial: { text: '', tone: 'professional', email_type: 'general', recipient: '', subject_hint: '' },
      required: ['text', 'aiTools.needBrief'],
    },
  })),
  ai('text-humanizer', 'aiTools.tools.humanizer', 'languages', form({
    form: {
      fields: [TEXT, { kind: 'select', key: 'level', labelKey: 'aiTools.levelLabel', choices: choices('level', ['light', 'medium', 'strong']) }],
      initial: { text: '', level: 'medium' },
      required: ['text', 'aiTools.needText'],
    },
  })),
  ai('ai-chatbot', 'aiTools.tools.chatbot', 'bot', form({ chat: true })),
  ai('prompt-generator', 'aiTools.tools.prompts', 'sparkles', form({
    form: {
      fields: [
        { kind: 'line', key: 'topic', labelKey: 'aiTools.topicLabel', placeholderKey: 'aiTools.topicPlaceholder' },
        { kind: 'select', key: 'style', labelKey: 'aiTools.styleLabel', choices: choices('style', ['general', 'creative', 'technical', 'marketing', 'coding']) },
        { kind: 'count', key: 'count', labelKey: 'aiTools.countLabel' },
      ],
      initial: { topic: '', style: 'general', count: '5' },
      required: ['topic', 'aiTools.needTopic'],
    },
  })),

  commerce('ai-product-page-generator', 'commerce.tools.productPage', 'shoppingBag', shop('target_audience', 'tone', 'language')),
  commerce('product-description-generator', 'commerce.tools.productDesc', 'fileText', shop('target_audience', 'tone', 'language', 'output_type')),
  commerce('ad-copy-generator', 'commerce.tools.adCopy', 'type', shop('offer', 'platform', 'audience', 'tone', 'language')),
  commerce('tiktok-script-generator', 'commerce.tools.tiktok', 'video', shop('angle', 'duration', 'tone', 'language')),
  commerce('whatsapp-sales-message-generator', 'commerce.tools.whatsapp', 'mic', shop('offer', 'audience', 'language')),
  commerce('winning-product-analyzer', 'commerce.tools.winning', 'maximize', shop('niche', 'price', 'competitors', 'language')),
  commerce('product-faq-generator', 'commerce.tools.faq', 'listOrdered', shop('objections', 'language')),
  commerce('sales-objection-handler', 'commerce.tools.objections', 'shield', shop('objections', 'price', 'language')),
  commerce('buyer-persona-generator', 'commerce.tools.persona', 'bot', shop('niche', 'audience', 'language')),
  commerce('caption-hashtag-generator', 'commerce.tools.hashtags', 'hash', shop('platform', 'tone', 'language')),
];
