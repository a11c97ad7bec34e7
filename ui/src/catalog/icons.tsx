import {
  Bot, Briefcase, Calculator, Code, Combine, Crop, Download, EyeOff, FileImage, FileText, FileType, FormInput, GitCompare,
  Globe, Hash, House, Image, Languages, ListOrdered, Lock, Maximize, Mic, Minimize2, Music, PenTool, Pencil, Presentation,
  RotateCw, ScanLine, ScanText, Scissors, Settings, Shield, ShoppingBag, Sparkles, Split, Stamp, Table, Trash2, Type,
  Unlock, Video, Wrench, FoldVertical, type LucideIcon,
} from 'lucide-react';

const ICONS: Record<string, LucideIcon> = {
  fileText: FileText, music: Music, image: Image, video: Video, type: Type, briefcase: Briefcase, shield: Shield,
  calculator: Calculator, sparkles: Sparkles, shoppingBag: ShoppingBag, globe: Globe, home: House, settings: Settings,
  merge: Combine, split: Split, compress: FoldVertical, wrench: Wrench, scanText: ScanText, fileImage: FileImage,
  fileType: FileType, presentation: Presentation, table: Table, code: Code, trash: Trash2, scissors: Scissors,
  listOrdered: ListOrdered, scanner: ScanLine, unlock: Unlock, lock: Lock, penTool: PenTool, eyeOff: EyeOff,
  gitCompare: GitCompare, rotateCw: RotateCw, hash: Hash, stamp: Stamp, crop: Crop, pencil: Pencil, formInput: FormInput,
  languages: Languages, bot: Bot, youtube: Music, mic: Mic, download: Download, maximize: Maximize, minimize2: Minimize2,
};

export const ICON_NAMES = Object.keys(ICONS);

export function iconFor(name: string): LucideIcon {
  return ICONS[name] ?? FileText;
}

export function ToolIcon({ name, size = 18, strokeWidth = 1.75 }: { name: string; size?: number; strokeWidth?: number }) {
  const Glyph = iconFor(name);
  return <Glyph size={size} strokeWidth={strokeWidth} aria-hidden="true" />;
}
