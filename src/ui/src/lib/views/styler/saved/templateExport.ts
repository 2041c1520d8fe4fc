// Packing the open project into a ".parveltemplate" file: the fields of the
// "Export as Template" dialog, trimmed, through the save dialog.

import { api } from '../../../client/api';

export interface TemplateFields {
  name: string;
  description: string;
  creator: string;
}

/** The primary button works once a name is given and no export runs. */
export function canExportTemplate(name: string, busy: boolean): boolean {
  return !busy && name.trim() !== '';
}

export function templateExportedMessage(name: string): string {
  return `Exported "${name.trim()}" as a template.`;
}

/**
 * Asks where to write the template, then writes it. Answers false when the
 * save dialog was cancelled; a failing export rejects with its error text.
 */
export function exportTemplate(fields: TemplateFields): Promise<boolean> {
  return api.exportProjectAsTemplate({
    templateName: fields.name.trim(),
    description: fields.description.trim(),
    creatorName: fields.creator.trim()
  });
}
