declare module 'virtual:parvel-credits' {
  export interface CreditEntry {
    name: string;
    license: string;
    version?: string;
    notice?: string;
    link?: string;
  }
  export interface CreditGroup {
    id: string;
    label: string;
    entries: CreditEntry[];
  }
  const groups: CreditGroup[];
  export default groups;
}
