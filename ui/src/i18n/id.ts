import type { PartialLanguage } from './types';

// Indonesian translates only the partial keys; every other text shows in English.
const dictionary: PartialLanguage = {
  texts: {
    'settings.language': 'Bahasa',
    'macro.empty': 'Tidak ada makro',
    'script.new': 'Skrip Baru',
    'schedule.title': 'Penjadwal',
    'schedule.once': 'Jalankan Sekali',
    'schedule.interval': 'Ulangi',
    'schedule.next_run': 'Berikutnya: {date}',
  },
};

export default dictionary;
