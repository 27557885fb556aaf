import type { PartialLanguage } from './types';

// Turkish translates only the partial keys; every other text shows in English.
const dictionary: PartialLanguage = {
  texts: {
    'settings.language': 'Dil',
    'macro.empty': 'Makro yok',
    'script.new': 'Yeni Betik',
    'schedule.title': 'Zamanlayıcı',
    'schedule.once': 'Bir Kez Çalıştır',
    'schedule.interval': 'Tekrarla',
    'schedule.next_run': 'Sonraki: {date}',
  },
};

export default dictionary;
