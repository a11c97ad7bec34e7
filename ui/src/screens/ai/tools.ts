// AI writing tools and the commerce toolkit. None has its screen in this build yet.
import { toolsOf } from '../../catalog/define';
import type { ToolEntry } from '../../catalog/types';

const ai = toolsOf('ia');
const commerce = toolsOf('ai-commerce-toolkit');

export const tools: readonly ToolEntry[] = [
  ai('text-summarizer', 'aiTools.tools.summarizer', 'fileText'),
  ai('email-generator', 'aiTools.tools.email', 'type'),
  ai('text-humanizer', 'aiTools.tools.humanizer', 'languages'),
  ai('ai-chatbot', 'aiTools.tools.chatbot', 'bot'),
  ai('prompt-generator', 'aiTools.tools.prompts', 'sparkles'),

  commerce('ai-product-page-generator', 'commerce.tools.productPage', 'shoppingBag'),
  commerce('product-description-generator', 'commerce.tools.productDesc', 'fileText'),
  commerce('ad-copy-generator', 'commerce.tools.adCopy', 'type'),
  commerce('tiktok-script-generator', 'commerce.tools.tiktok', 'video'),
  commerce('whatsapp-sales-message-generator', 'commerce.tools.whatsapp', 'mic'),
  commerce('winning-product-analyzer', 'commerce.tools.winning', 'maximize'),
  commerce('product-faq-generator', 'commerce.tools.faq', 'listOrdered'),
  commerce('sales-objection-handler', 'commerce.tools.objections', 'shield'),
  commerce('buyer-persona-generator', 'commerce.tools.persona', 'bot'),
  commerce('caption-hashtag-generator', 'commerce.tools.hashtags', 'hash'),
];
