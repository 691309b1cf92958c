// msdb's Agent tables (jobs, steps, schedules, history, categories,
// operators, alerts, notifications, target servers), made on a new data
// folder and added to one made before they existed, with the standard
// categories. A fresh folder also gets a demonstration job.

#include "SessionImpl.h"

namespace septima::srv {

namespace {

struct AgentTable {
  const char *name;
  const char *columns;
};

const AgentTable kAgentTables[] = {
    {"sysjobs",
     "job_id uniqueidentifier NOT NULL PRIMARY KEY, originating_server nvarchar(30) NOT NULL, name sysname NOT NULL, "
     "enabled tinyint NOT NULL, description nvarchar(512) NULL, start_step_id int NOT NULL, category_id int NOT NULL, "
     "owner_sid varbinary(85) NOT NULL, notify_level_eventlog int NOT NULL, notify_level_email int NOT NULL, "
     "notify_level_netsend int NOT NULL, notify_level_page int NOT NULL, notify_email_operator_id int NOT NULL, "
     "notify_netsend_operator_id int NOT NULL, notify_page_operator_id int NOT NULL, delete_level int NOT NULL, "
     "date_created datetime NOT NULL, date_modified datetime NOT NULL, version_number int NOT NULL"},
    {"sysjobservers",
     "job_id uniqueidentifier NOT NULL, server_id int NOT NULL, last_run_outcome tinyint NOT NULL, "
     "last_outcome_message nvarchar(1024) NULL, last_run_date int NOT NULL, last_run_time int NOT NULL, "
     "last_run_duration int NOT NULL, PRIMARY KEY (job_id, server_id)"},
    {"sysjobsteps",
     "job_id uniqueidentifier NOT NULL, step_id int NOT NULL, step_name sysname NOT NULL, subsystem nvarchar(40) NOT NULL, "
     "command nvarchar(3200) NULL, flags int NOT NULL, additional_parameters ntext NULL, cmdexec_success_code int NOT NULL, "
     "on_success_action tinyint NOT NULL, on_success_step_id int NOT NULL, on_fail_action tinyint NOT NULL, "
     "on_fail_step_id int NOT NULL, server sysname NULL, database_name sysname NULL, database_user_name sysname NULL, "
     "retry_attempts int NOT NULL, retry_interval int NOT NULL, os_run_priority int NOT NULL, "
     "output_file_name nvarchar(200) NULL, last_run_outcome int NOT NULL, last_run_duration int NOT NULL, "
     "last_run_retries int NOT NULL, last_run_date int NOT NULL, last_run_time int NOT NULL, PRIMARY KEY (job_id, step_id)"},
    {"sysjobschedules",
     "schedule_id int IDENTITY(1,1) NOT NULL PRIMARY KEY, job_id uniqueidentifier NOT NULL, name sysname NOT NULL, "
     "enabled int NOT NULL, freq_type int NOT NULL, freq_interval int NOT NULL, freq_subday_type int NOT NULL, "
     "freq_subday_interval int NOT NULL, freq_relative_interval int NOT NULL, freq_recurrence_factor int NOT NULL, "
     "active_start_date int NOT NULL, active_end_date int NOT NULL, active_start_time int NOT NULL, "
     "active_end_time int NOT NULL, next_run_date int NOT NULL, next_run_time int NOT NULL, date_created datetime NOT NULL"},
    {"sysjobhistory",
     "instance_id int IDENTITY(1,1) NOT NULL PRIMARY KEY, job_id uniqueidentifier NOT NULL, step_id int NOT NULL, "
     "step_name sysname NOT NULL, sql_message_id int NOT NULL, sql_severity int NOT NULL, message nvarchar(1024) NULL, "
     "run_status int NOT NULL, run_date int NOT NULL, run_time int NOT NULL, run_duration int NOT NULL, "
     "operator_id_emailed int NOT NULL, operator_id_netsent int NOT NULL, operator_id_paged int NOT NULL, "
     "retries_attempted int NOT NULL, server nvarchar(30) NOT NULL"},
    {"syscategories",
     "category_id int NOT NULL PRIMARY KEY, category_class int NOT NULL, category_type tinyint NOT NULL, name sysname NOT NULL"},
    {"sysoperators",
     "id int NOT NULL PRIMARY KEY, name sysname NOT NULL, enabled tinyint NOT NULL, email_address nvarchar(100) NULL, "
     "last_email_date int NOT NULL, last_email_time int NOT NULL, pager_address nvarchar(100) NULL, "
     "last_pager_date int NOT NULL, last_pager_time int NOT NULL, weekday_pager_start_time int NOT NULL, "
     "weekday_pager_end_time int NOT NULL, saturday_pager_start_time int NOT NULL, saturday_pager_end_time int NOT NULL, "
     "sunday_pager_start_time int NOT NULL, sunday_pager_end_time int NOT NULL, pager_days tinyint NOT NULL, "
     "netsend_address nvarchar(100) NULL, last_netsend_date int NOT NULL, last_netsend_time int NOT NULL, "
     "category_id int NOT NULL"},
    {"sysalerts",
     "id int NOT NULL PRIMARY KEY, name sysname NOT NULL, event_source nvarchar(100) NOT NULL, event_category_id int NULL, "
     "event_id int NULL, message_id int NOT NULL, severity int NOT NULL, enabled tinyint NOT NULL, "
     "delay_between_responses int NOT NULL, last_occurrence_date int NOT NULL, last_occurrence_time int NOT NULL, "
     "last_response_date int NOT NULL, last_response_time int NOT NULL, notification_message nvarchar(512) NULL, "
     "include_event_description tinyint NOT NULL, database_name sysname NULL, event_description_keyword nvarchar(100) NULL, "
     "occurrence_count int NOT NULL, count_reset_date int NOT NULL, count_reset_time int NOT NULL, "
     "job_id uniqueidentifier NOT NULL, has_notification int NOT NULL, flags int NOT NULL, "
     "performance_condition nvarchar(512) NULL, category_id int NOT NULL"},
    {"sysnotifications",
     "alert_id int NOT NULL, operator_id int NOT NULL, notification_method tinyint NOT NULL, PRIMARY KEY (alert_id, operator_id)"},
    {"systargetservers",
     "server_id int NOT NULL PRIMARY KEY, server_name nvarchar(30) NOT NULL, location nvarchar(200) NULL, "
     "time_zone_adjustment int NOT NULL, enlist_date datetime NOT NULL, last_poll_date datetime NOT NULL, status int NOT NULL, "
     "local_time_at_last_poll datetime NOT NULL, enlisted_by_nt_user nvarchar(100) NOT NULL, poll_interval int NOT NULL"},
    // The runs in progress, so that a run cut short by a crash gets its outcome at the next start.
    {"sysjobrunmarkers",
     "job_id uniqueidentifier NOT NULL PRIMARY KEY, job_name sysname NOT NULL, start_date int NOT NULL, start_time int NOT NULL, "
     "invoked_by nvarchar(200) NOT NULL, last_step_id int NOT NULL, last_step_name sysname NULL"},
};

// category_id, class (1 job, 2 alert, 3 operator), type (1 local, 2 multi-server, 3 none), name
const struct {
  int id, categoryClass, type;
  const char *name;
} kCategories[] = {
    {0, 1, 1, "[Uncategorized (Local)]"}, {2, 1, 2, "[Uncategorized (Multi-Server)]"}, {3, 1, 1, "Database Maintenance"},
    {4, 1, 1, "Web Assistant"},           {5, 1, 1, "Full-Text"},                      {98, 2, 3, "[Uncategorized]"},
    {99, 3, 3, "[Uncategorized]"},
};

} // namespace

void ensureAgentTables(SessionImpl &sys) {
  std::string batch = "USE msdb\n";
  for (const auto &t : kAgentTables)
    batch += "IF OBJECT_ID('dbo." + std::string(t.name) + "') IS NULL CREATE TABLE dbo." + t.name + " (" + t.columns + ")\n";
  for (const auto &c : kCategories)
    batch += "IF NOT EXISTS (SELECT * FROM dbo.syscategories WHERE category_id = " + std::to_string(c.id) +
             ") INSERT INTO dbo.syscategories (category_id, category_class, category_type, name) VALUES (" +
             std::to_string(c.id) + ", " + std::to_string(c.categoryClass) + ", " + std::to_string(c.type) + ", " +
             quoteLit(c.name) + ")\n";
  sys.runInternal(batch);
}

void createDemoJob(SessionImpl &sys) {
  sys.runInternal(
      "USE msdb\n"
      "DECLARE @id uniqueidentifier\n"
      "EXEC msdb.dbo.sp_add_job @job_name = N'Emporium nightly check', @owner_login_name = N'sa', "
      "@description = N'Checks the Emporium database every night and reports its space used.', "
      "@category_name = N'Database Maintenance', @job_id = @id OUTPUT\n"
      "EXEC msdb.dbo.sp_add_jobstep @job_id = @id, @step_name = N'Check the database', @subsystem = N'TSQL', "
      "@command = N'DBCC CHECKDB (Emporium) WITH NO_INFOMSGS', @database_name = N'Emporium', @on_success_action = 3\n"
      "EXEC msdb.dbo.sp_add_jobstep @job_id = @id, @step_name = N'Report space used', @subsystem = N'TSQL', "
      "@command = N'EXEC sp_spaceused', @database_name = N'Emporium', @retry_attempts = 1, @retry_interval = 5\n"
      "EXEC msdb.dbo.sp_add_jobschedule @job_id = @id, @name = N'Nightly', @freq_type = 4, @freq_interval = 1, @freq_subday_type = 1, "
      "@active_start_time = 20000\n"
      "EXEC msdb.dbo.sp_add_jobserver @job_id = @id, @server_name = N'(local)'\n");
}

} // namespace septima::srv
