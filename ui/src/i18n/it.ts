import type { PartialLanguage } from './types';

// Italian translates only the partial keys; every other text shows in English.
const dictionary: PartialLanguage = {
  texts: {
    'settings.language': 'Lingua',
    'macro.empty': 'Nessuna macro',
    'script.new': 'Nuovo script',
    'schedule.title': 'Pianificazione',
    'schedule.once': 'Esegui una volta',
    'schedule.interval': 'Ripeti',
    'schedule.next_run': 'Prossima: {date}',
  },
};

export default dictionary;
