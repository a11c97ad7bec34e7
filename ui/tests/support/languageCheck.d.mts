type Tree = { [key: string]: string | Tree };
export function flatten(tree: Tree, prefix?: string): Record<string, string>;
export function onlyInMatcher(own: Tree, other: Tree): (shown: string) => boolean;
export function collectTexts(root?: Document | Element): string[];
