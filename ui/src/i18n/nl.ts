import type { PartialLanguage } from './types';

// Dutch translates only the partial keys; every other text shows in English.
const dictionary: PartialLanguage = {
  texts: {
    'settings.language': 'Taal',
    'macro.empty': "Geen macro's",
    'script.new': 'Nieuw script',
    'schedule.title': 'Planner',
    'schedule.once': 'Eenmalig uitvoeren',
    'schedule.interval': 'Herhalen',
    'schedule.next_run': 'Volgende: {date}',
  },
};

export default dictionary;
