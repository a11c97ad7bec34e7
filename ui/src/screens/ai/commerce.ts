import type { AiToolRequest } from '../../bridge/commands';

/** What a commerce tool's definition hands its screen: its fields after product_name and product_features, in order. */
export interface CommerceInputs {
  fields: readonly string[];
}

/** Fields written over several lines across the whole form. */
export const WIDE_FIELDS: ReadonlySet<string> = new Set(['objections', 'competitors', 'offer']);

/** The request of a commerce form, or the message key when the product name is blank. */
export function buildCommerceRequest(slug: string, extra: readonly string[], values: Readonly<Record<string, string>>): { request: AiToolRequest & { options: { fields: Record<string, string> } } } | { check: string } {
  const name = (values.product_name ?? '').trim();
  if (!name) return { check: 'commerce.needProductName' };
  const fields: Record<string, string> = { product_name: name };
  for (const key of extra) {
    const v = values[key] ?? '';
    if (v.trim() !== '') fields[key] = v;
  }
  const features = (values.product_features ?? '').trim();
  if (features) fields.product_features = features;
  return { request: { slug, options: { fields } } };
}
