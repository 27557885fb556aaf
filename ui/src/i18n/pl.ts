import type { PartialLanguage } from './types';

// Polish translates only the partial keys; every other text shows in English.
const dictionary: PartialLanguage = {
  texts: {
    'settings.language': 'Język',
    'macro.empty': 'Brak makr',
    'script.new': 'Nowy skrypt',
    'schedule.title': 'Harmonogram',
    'schedule.once': 'Uruchom raz',
    'schedule.interval': 'Powtarzaj',
    'schedule.next_run': 'Następne: {date}',
  },
};

export default dictionary;
