import type { PartialLanguage } from './types';

// Ukrainian translates only the partial keys; every other text shows in English.
const dictionary: PartialLanguage = {
  texts: {
    'settings.language': 'Мова',
    'macro.empty': 'Немає макросів',
    'script.new': 'Новий скрипт',
    'schedule.title': 'Планувальник',
    'schedule.once': 'Запустити один раз',
    'schedule.interval': 'Повторювати',
    'schedule.next_run': 'Наступний запуск: {date}',
  },
};

export default dictionary;
