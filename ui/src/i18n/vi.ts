import type { PartialLanguage } from './types';

// Vietnamese translates only the partial keys; every other text shows in English.
const dictionary: PartialLanguage = {
  texts: {
    'settings.language': 'Ngôn ngữ',
    'macro.empty': 'Không có macro',
    'script.new': 'Script mới',
    'schedule.title': 'Lịch trình',
    'schedule.once': 'Chạy một lần',
    'schedule.interval': 'Lặp lại',
    'schedule.next_run': 'Lần tiếp theo: {date}',
  },
};

export default dictionary;
